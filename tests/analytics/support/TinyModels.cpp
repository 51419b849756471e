/*
 * Builds model files on the fly and looks up packaged ones, so inference code can be run against
 * outputs known in advance. The SSD path composes a Caffe network as text, puts the wanted boxes
 * into the biases of two convolutions, and pipes the weights through protoc to get the binary
 * file. The face path runs a dlib network once, overwrites its weights from one seeded generator
 * and serialises it; the same network type later reads the file back for reference values.
 * Failures in the writers come back as false with a text in the optional error string, while the
 * reader lets dlib's exceptions through.
 */
#include "TinyModels.h"

#include "analytics/FaceRecognitionNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <cmath>
#include <dlib/opencv/cv_image.h>

namespace AnalyticsTest
{
namespace
{
// Must equal num_classes in the DetectionOutput layer below, which is written there as a literal.
// Class ids have to stay under it, or a score would land in the channels of the next box.
constexpr int ClassCount = 21;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Nine significant digits are enough to restore a float exactly from its decimal text. The parts
// are joined by single blanks, which blobLayer turns into the commas of a protobuf list.
QString floats(const QVector<float>& values)
{
    QStringList parts;
    for (float v : values)
        parts << QString::number(static_cast<double>(v), 'g', 9);
    return parts.join(' ');
}

// One layer of the binary model: its name and its weight and bias blobs.
QString blobLayer(const QString& name, int outputs, const QVector<float>& weights, const QVector<float>& bias)
{
    QString text;
    QTextStream out(&text);
    out << "layer {\n  name: \"" << name << "\"\n  type: \"Convolution\"\n";
    // One row of three weights per output, one for each input channel, so weights must hold
    // outputs * 3 values and bias must hold outputs values.
    out << "  blobs { shape { dim: " << outputs << " dim: 3 dim: 1 dim: 1 } data: ["
        << floats(weights).replace(' ', ", ") << "] }\n";
    out << "  blobs { shape { dim: " << outputs << " } data: [" << floats(bias).replace(' ', ", ")
        << "] }\n}\n";
    return text;
}

// The pooled input is 1 x 1, so moving the channels last and flattening leaves the values in
// channel order. The block of channels written for box j therefore reaches the detection layer as
// the block for prior j.
QString headLayers(const QString& name, int outputs)
{
    return QString("layer { name: \"%1\" type: \"Convolution\" bottom: \"pool\" top: \"%1\"\n"
                   "  convolution_param { num_output: %2 kernel_size: 1 bias_term: true } }\n"
                   "layer { name: \"%1_perm\" type: \"Permute\" bottom: \"%1\" top: \"%1_perm\"\n"
                   "  permute_param { order: 0 order: 2 order: 3 order: 1 } }\n"
                   "layer { name: \"%1_flat\" type: \"Flatten\" bottom: \"%1_perm\" top: \"%1_flat\"\n"
                   "  flatten_param { axis: 1 } }\n")
        .arg(name)
        .arg(outputs);
}
} // namespace

// Location weights stay zero, so the image has no influence on where boxes appear; it can only
// change the score of the probe.
bool TinyModels::writeSsd(const QString& folder, const QVector<SsdBox>& boxes,
                          const std::optional<SsdBox>& probe, QString* error)
{
    // The probe goes last, which is how the loop below recognises it.
    QVector<SsdBox> all = boxes;
    if (probe)
        all.append(*probe);
    const int k = all.size();
    if (k == 0)
    {
        setError(error, "an SSD network needs at least one box");
        return false;
    }
    // Every prior covers the whole square (centre 0.5, size 1, variances 1),
    // so a location output (dx, dy, ln w, ln h) decodes to exactly the box.
    QVector<float> locWeights(k * 4 * 3, 0.0f), locBias;
    QVector<float> confWeights(k * ClassCount * 3, 0.0f), confBias(k * ClassCount, 0.0f);
    for (int j = 0; j < k; ++j)
    {
        const SsdBox& b = all.at(j);
        // Boxes are in fractions of the image. For x1 = 0.2 and x2 = 0.6 the centre is 0.4, giving
        // dx = -0.1 and ln w = ln 0.4. x2 must exceed x1 and y2 must exceed y1, as the logarithm
        // needs a positive size.
        locBias << (b.x1 + b.x2) / 2 - 0.5f << (b.y1 + b.y2) / 2 - 0.5f << std::log(b.x2 - b.x1)
                << std::log(b.y2 - b.y1);
        // Scores are grouped by box, then by class: box 1 with class 15 uses channel 1 * 21 + 15 =
        // 36.
        const int channel = j * ClassCount + b.classId;
        if (probe && j == k - 1)
        {
            // Weights lie three to a channel, so channel 36 has its first input at index 108. A
            // first-channel mean of 0.2 gives 0.5 + 0.5 * 0.2 = 0.6.
            confBias[channel] = 0.5f;
            confWeights[channel * 3] = 0.5f; // first input channel only
        }
        else
        {
            // No softmax follows the convolution, so the bias arrives as the confidence itself.
            // The other classes of this box stay at 0, under the confidence threshold of 0.01.
            confBias[channel] = b.score;
        }
    }

    QString prototxt;
    QTextStream net(&prototxt);
    net << "name: \"tinySsd\"\ninput: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: 300 }\n";
    net << "layer { name: \"pool\" type: \"Pooling\" bottom: \"data\" top: \"pool\"\n"
           "  pooling_param { pool: AVE global_pooling: true } }\n";
    net << headLayers("loc", k * 4) << headLayers("conf", k * ClassCount);
    // A PriorBox layer with one min_size on a 1 x 1 map yields a single prior, so each box needs
    // its own layer. min_size 300 on a 300-pixel input is what makes the prior the full square.
    QStringList priors;
    for (int j = 0; j < k; ++j)
    {
        const QString name = QString("prior%1").arg(j);
        net << "layer { name: \"" << name << "\" type: \"PriorBox\" bottom: \"pool\" bottom: \"data\" top: \""
            << name
            << "\"\n  prior_box_param { min_size: 300 clip: false variance: 1 variance: 1 variance: 1 "
               "variance: 1 "
               "offset: 0.5 } }\n";
        priors << QString("bottom: \"%1\"").arg(name);
    }
    // Axis 2 runs along the coordinates; joining there keeps the row of coordinates and the row of
    // variances apart.
    net << "layer { name: \"priors\" type: \"Concat\" " << priors.join(' ')
        << " top: \"priors\" concat_param { axis: 2 } }\n";
    // Suppression still applies: boxes of the same class that overlap by more than 0.45 lose the
    // lower-scored one, so test boxes of one class should lie apart.
    net << "layer { name: \"detection_out\" type: \"DetectionOutput\" bottom: \"loc_flat\" bottom: "
           "\"conf_flat\" "
           "bottom: \"priors\" top: \"detection_out\"\n"
           "  detection_output_param { num_classes: 21 share_location: true background_label_id: 0\n"
           "    nms_param { nms_threshold: 0.45 top_k: 100 } code_type: CENTER_SIZE keep_top_k: 100\n"
           "    confidence_threshold: 0.01 } }\n";
    net.flush();

    QDir().mkpath(folder);
    QFile prototxtFile(folder + "/MobileNetSSD_deploy.prototxt");
    if (!prototxtFile.open(QIODevice::WriteOnly) || prototxtFile.write(prototxt.toUtf8()) < 0)
    {
        setError(error, "cannot write " + prototxtFile.fileName());
        return false;
    }
    prototxtFile.close();

    // Weights are matched to the prototxt by layer name, so "loc" and "conf" must be the same in
    // both texts. Layers without parameters need no entry.
    const QString weightsText = "name: \"tinySsd\"\n" + blobLayer("loc", k * 4, locWeights, locBias) +
                                blobLayer("conf", k * ClassCount, confWeights, confBias);
    QProcess protoc;
    // protoc writes the encoded message to its standard output. The redirection has to be set
    // before the start to take effect.
    protoc.setStandardOutputFile(folder + "/MobileNetSSD_deploy.caffemodel");
    protoc.start("protoc", {"--encode=caffe.NetParameter", "--proto_path=" CORVANE_ANALYTICS_SUPPORT_DIR,
                            "caffe_subset.proto"});
    if (!protoc.waitForStarted(10000))
    {
        setError(error, "protoc (package protobuf-compiler) cannot be started");
        return false;
    }
    protoc.write(weightsText.toUtf8());
    // protoc reads its input up to the end of the stream; without closing it, the process would
    // wait until the timeout below.
    protoc.closeWriteChannel();
    if (!protoc.waitForFinished(30000) || protoc.exitStatus() != QProcess::NormalExit ||
        protoc.exitCode() != 0)
    {
        setError(error, "protoc failed: " + QString::fromUtf8(protoc.readAllStandardError()));
        return false;
    }
    return true;
}

namespace
{
// Seeded He-style weights for the convolutions and the last layer; the
// affine layers keep their set-up values (scale 1, shift 0).
struct SeededWeights
{
    // Held by reference so that all layers draw from one continuing sequence; the seed and the
    // order of the visit fix the weights.
    dlib::rand& rnd;

    void fill(dlib::tensor& params, double scale)
    {
        float* p = params.host();
        for (size_t i = 0; i < params.size(); ++i)
            p[i] = static_cast<float>(rnd.get_random_gaussian() * scale);
    }

    // Removing one bias per filter and dividing by F leaves the inputs of one filter. For 32
    // filters of 7 x 7 over 3 channels, (4736 - 32) / 32 = 147, so the scale is sqrt(2 / 147),
    // about 0.117. The biases are drawn with the same scale.
    template <long F, long R, long C, int SY, int SX, int PY, int PX>
    void operator()(dlib::con_<F, R, C, SY, SX, PY, PX>& layer)
    {
        dlib::tensor& params = layer.get_layer_params();
        const double fanIn = static_cast<double>(params.size() - F) / F;
        fill(params, std::sqrt(2.0 / fanIn));
    }
    // 32768 parameters with N = 128 give 256 per output and a scale of 1/16.
    template <unsigned long N, dlib::fc_bias_mode M> void operator()(dlib::fc_<N, M>& layer)
    {
        dlib::tensor& params = layer.get_layer_params();
        fill(params, std::sqrt(1.0 / (static_cast<double>(params.size()) / N)));
    }
    // Chosen for any layer the two more specialised overloads do not fit, so the visitor compiles
    // for the whole network.
    template <class L> void operator()(L&) {}
};
} // namespace

bool TinyModels::writeFaceNet(const QString& path, unsigned long seed, QString* error)
{
    try
    {
        VexoStreamer::FaceRecognitionNetwork::Type net;
        // One run sets every layer up (allocates its parameters).
        dlib::matrix<dlib::rgb_pixel> grey(150, 150);
        grey = dlib::rgb_pixel(128, 128, 128);
        // Only the picture's size matters here, because the parameter shapes follow from it.
        // Without this run the visitor would find empty tensors.
        net(grey);
        dlib::rand rnd(seed);
        SeededWeights weights{rnd};
        dlib::visit_computational_layers(net, weights);
        QDir().mkpath(QFileInfo(path).absolutePath());
        dlib::serialize(path.toStdString()) << net;
        return true;
    }
    catch (const std::exception& e)
    {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

std::vector<float> TinyModels::faceNetOutput(const QString& path, const cv::Mat& rgb)
{
    VexoStreamer::FaceRecognitionNetwork::Type net;
    dlib::deserialize(path.toStdString()) >> net;
    dlib::matrix<dlib::rgb_pixel> input;
    // The wrapper reads pixels as red, green, blue, so a picture in OpenCV's usual BGR order must
    // be converted by the caller.
    dlib::assign_image(input, dlib::cv_image<dlib::rgb_pixel>(rgb));
    const dlib::matrix<float, 0, 1> output = net(input);
    return std::vector<float>(output.begin(), output.end());
}

QString TinyModels::landmarkModel()
{
    const QString path("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
    return QFileInfo::exists(path) ? path : QString();
}

bool TinyModels::writeDlibFolder(const QString& folder, unsigned long seed, QString* error)
{
    const QString landmarks = landmarkModel();
    if (landmarks.isEmpty())
    {
        setError(error, "the landmark model of libdlib-data is not installed");
        return false;
    }
    QDir().mkpath(folder);
    const QString link = folder + "/shape_predictor_68_face_landmarks.dat";
    // QFile::link does not replace an existing name, so a link left by an earlier call has to go
    // first. A failed removal of an absent file is harmless.
    QFile::remove(link);
    if (!QFile::link(landmarks, link))
    {
        setError(error, "cannot link " + link);
        return false;
    }
    return writeFaceNet(folder + "/dlib_face_recognition_resnet_model_v1.dat", seed, error);
}

// The folders are tried in order and the first one that holds the file wins.
QString TinyModels::samplePhoto(const QString& name)
{
    for (const QString& dir : {QString("/usr/share/doc/opencv-doc/examples/data"),
                               QString("/usr/share/doc/opencv-doc/opencv4/html")})
    {
        const QString path = dir + "/" + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}
} // namespace AnalyticsTest
