/*
 * Writes two neural networks with seeded random weights straight in the file formats of Caffe and
 * TensorFlow, using neither library. Proto encodes the protocol buffer bytes for both. SsdWriter
 * collects layer text and a record of each convolution, from which the text description and the
 * binary weights are produced at the end; GraphWriter appends finished nodes, weights included, to
 * one graph message. Each writer owns one random generator, so the weights depend on the seed and
 * on the order in which convolutions are drawn. The two public functions lay out the layers and
 * save the results.
 */
#include "RealSizeModels.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace BenchModels
{
namespace
{
// Returns false in every case, so a caller can report and leave in one statement; error may be
// null.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // A short write counts as a failure as well, though the truncated file then stays on disk.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return fail(error, "cannot write " + path);
    return true;
}

// Protocol buffer wire format, the few kinds these files need.
class Proto
{
public:
    // Seven bits per byte, lowest first, with the high bit set on all bytes but the last: 300
    // becomes 0xAC 0x02.
    void varint(std::uint64_t value)
    {
        while (value >= 0x80)
        {
            m_bytes.push_back(static_cast<char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        m_bytes.push_back(static_cast<char>(value));
    }
    // The key in front of a value: the field number above three bits of wire type. Field 100 with
    // type 2 is 802, which takes two bytes, 0xA2 0x06.
    void tag(int field, int wireType) { varint((static_cast<std::uint64_t>(field) << 3) | wireType); }
    // A negative value is widened to 64 bits unsigned and takes ten bytes, which is how the format
    // stores -1 in an int64 field.
    void integer(int field, std::int64_t value)
    {
        tag(field, 0);
        varint(static_cast<std::uint64_t>(value));
    }
    // Wire type 2, a length and then the raw bytes; strings, nested messages and packed arrays
    // share this form.
    void bytes(int field, const std::string& value)
    {
        tag(field, 2);
        varint(value.size());
        m_bytes += value;
    }
    // Copies the inner bytes as they are now, so the inner message has to be complete before it is
    // added.
    void message(int field, const Proto& inner) { bytes(field, inner.m_bytes); }
    // The floats are copied in the host's byte order, while the format wants little-endian, so
    // this relies on a little-endian host.
    void packedFloats(int field, const std::vector<float>& values)
    {
        std::string raw(values.size() * sizeof(float), '\0');
        std::memcpy(&raw[0], values.data(), raw.size());
        bytes(field, raw);
    }
    // The varints go into a scratch Proto first because the length in bytes must be known before
    // they are written.
    void packedInts(int field, const std::vector<std::int64_t>& values)
    {
        Proto inner;
        for (std::int64_t v : values)
            inner.varint(static_cast<std::uint64_t>(v));
        bytes(field, inner.m_bytes);
    }
    const std::string& data() const { return m_bytes; }

private:
    std::string m_bytes;
};

// He-scaled normal weights from the generator.
std::vector<float> seeded(std::mt19937& random, std::size_t count, int fanIn)
{
    // The deviation is sqrt(2 / fanIn), which keeps the signal's size roughly steady through ReLU
    // layers. A 3 x 3 kernel over 3 channels has a fanIn of 27 and a deviation of about 0.27.
    std::normal_distribution<float> normal(0.0f, std::sqrt(2.0f / static_cast<float>(fanIn)));
    std::vector<float> values(count);
    for (float& v : values)
        v = normal(random);
    return values;
}

// ---- The object network -------------------------------------------------

struct Conv
{
    QString name, bottom;
    // Here inputs is the channel count one filter sees, already divided by group: 1 for a
    // depthwise convolution.
    int outputs, inputs, kernel, stride, pad, group;
};

// Collects the network in call order. The calls to conv, separable and head come first; prototxt
// and weights then read what was gathered, and both name the convolutions alike so that a reader
// can pair them.
class SsdWriter
{
public:
    explicit SsdWriter(unsigned seed) : m_random(seed) {}

    // Returns the layer's name, which is also the name of its output, so that calls can be
    // chained.
    QString conv(const QString& name, const QString& bottom, int inputs, int outputs, int kernel, int stride,
                 int group = 1, bool relu = true)
    {
        // Gives 1 for a 3 x 3 kernel and 0 for a 1 x 1. Stride 1 then keeps the map's size and
        // stride 2 halves it rounding up, as from 75 to 38.
        const int pad = kernel / 2;
        m_text += QString("layer { name: \"%1\" type: \"Convolution\" bottom: \"%2\" top: \"%1\"\n"
                          "  convolution_param { num_output: %3 bias_term: true pad: %4 kernel_size: %5 "
                          "stride: %6 group: %7 } }\n")
                      .arg(name, bottom)
                      .arg(outputs)
                      .arg(pad)
                      .arg(kernel)
                      .arg(stride)
                      .arg(group);
        // The ReLU works in place, with the same bottom and top, so later layers still refer to
        // the convolution's name.
        if (relu)
            m_text +=
                QString("layer { name: \"%1/relu\" type: \"ReLU\" bottom: \"%1\" top: \"%1\" }\n").arg(name);
        m_convs.push_back({name, bottom, outputs, inputs / group, kernel, stride, pad, group});
        return name;
    }

    // A depthwise 3 x 3 and a pointwise convolution.
    QString separable(const QString& name, const QString& bottom, int inputs, int outputs, int stride)
    {
        // With group equal to inputs each filter sees a single channel. For 32 inputs and 64
        // outputs that means 32 filters of 3 x 3 x 1, then 64 of 1 x 1 x 32.
        conv(name + "/dw", bottom, inputs, inputs, 3, stride, inputs);
        return conv(name, name + "/dw", inputs, outputs, 1, 1);
    }

    // Adds the box and class predictions for one feature map. The priors argument must equal the
    // number of boxes per cell that the PriorBox layer derives: one for min_size, one for max_size
    // if given, and two per aspect ratio because of flip. That makes 1 + 2 = 3 with a single ratio
    // and no maximum, and 2 + 4 = 6 with both ratios and a maximum.
    void head(const QString& source, int channels, int priors, int minSize, int maxSize, bool twoRatios)
    {
        for (const auto& [kind, outputs] :
             {std::pair<QString, int>{"loc", priors * 4}, std::pair<QString, int>{"conf", priors * 21}})
        {
            const QString name = source + "_mbox_" + kind;
            // No ReLU here, since box offsets and class scores may be negative.
            conv(name, source, channels, outputs, 1, 1, 1, false);
            // The permutation moves the channels last, so that after flattening the values of one
            // prior lie next to each other, cell by cell, in the order of the prior boxes.
            m_text += QString("layer { name: \"%1_perm\" type: \"Permute\" bottom: \"%1\" top: \"%1_perm\"\n"
                              "  permute_param { order: 0 order: 2 order: 3 order: 1 } }\n"
                              "layer { name: \"%1_flat\" type: \"Flatten\" bottom: \"%1_perm\" top: "
                              "\"%1_flat\"\n  flatten_param { axis: 1 } }\n")
                          .arg(name);
            (kind == "loc" ? m_locs : m_confs) << QString("bottom: \"%1_flat\"").arg(name);
        }
        QString sizes = QString("min_size: %1").arg(minSize);
        // A maxSize of 0 leaves out max_size and with it one prior per cell.
        if (maxSize > 0)
            sizes += QString(" max_size: %1").arg(maxSize);
        m_text += QString("layer { name: \"%1_mbox_priorbox\" type: \"PriorBox\" bottom: \"%1\" bottom: "
                          "\"data\" top: \"%1_mbox_priorbox\"\n  prior_box_param { %2 aspect_ratio: 2 %3 "
                          "flip: true clip: false variance: 0.1 variance: 0.1 variance: 0.2 variance: 0.2 "
                          "offset: 0.5 } }\n")
                      .arg(source, sizes, twoRatios ? "aspect_ratio: 3" : "");
        m_priors << QString("bottom: \"%1_mbox_priorbox\"").arg(source);
    }

    QString prototxt()
    {
        QString text = "name: \"MobileNet-SSD\"\ninput: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: "
                       "300 }\n" +
                       m_text;
        // The three lists were filled by the same head calls, so position k in the joined
        // locations, scores and priors means the same box.
        text += "layer { name: \"mbox_loc\" type: \"Concat\" " + m_locs.join(' ') +
                " top: \"mbox_loc\" concat_param { axis: 1 } }\n";
        text += "layer { name: \"mbox_conf\" type: \"Concat\" " + m_confs.join(' ') +
                " top: \"mbox_conf\" concat_param { axis: 1 } }\n";
        // Joined along axis 2, because axis 1 of a prior blob separates the coordinates from the
        // variances.
        text += "layer { name: \"mbox_priorbox\" type: \"Concat\" " + m_priors.join(' ') +
                " top: \"mbox_priorbox\" concat_param { axis: 2 } }\n";
        // The reshape gives one row of 21 scores per prior so that the softmax runs over one box's
        // classes; the result is flattened again for DetectionOutput.
        text += "layer { name: \"mbox_conf_reshape\" type: \"Reshape\" bottom: \"mbox_conf\" top: "
                "\"mbox_conf_reshape\"\n  reshape_param { shape { dim: 0 dim: -1 dim: 21 } } }\n"
                "layer { name: \"mbox_conf_softmax\" type: \"Softmax\" bottom: \"mbox_conf_reshape\" top: "
                "\"mbox_conf_softmax\" softmax_param { axis: 2 } }\n"
                "layer { name: \"mbox_conf_flatten\" type: \"Flatten\" bottom: \"mbox_conf_softmax\" top: "
                "\"mbox_conf_flatten\" flatten_param { axis: 1 } }\n"
                "layer { name: \"detection_out\" type: \"DetectionOutput\" bottom: \"mbox_loc\" bottom: "
                "\"mbox_conf_flatten\" bottom: \"mbox_priorbox\" top: \"detection_out\"\n"
                "  detection_output_param { num_classes: 21 share_location: true background_label_id: 0\n"
                "    nms_param { nms_threshold: 0.45 top_k: 100 } code_type: CENTER_SIZE keep_top_k: 100\n"
                "    confidence_threshold: 0.25 } }\n";
        return text;
    }

    // Draws from the generator, so a second call on the same writer would give other weights.
    QByteArray weights()
    {
        Proto net;
        net.bytes(1, "MobileNet-SSD");
        // Only the convolutions carry weights; the other layers exist in the text description
        // alone.
        for (const Conv& c : m_convs)
        {
            Proto layer;
            layer.bytes(1, c.name.toStdString());
            layer.bytes(2, "Convolution");
            const int fanIn = c.inputs * c.kernel * c.kernel;
            Proto weights;
            weights.packedFloats(5, seeded(m_random, static_cast<std::size_t>(c.outputs) * fanIn, fanIn));
            Proto weightShape;
            // Caffe's order: filters, channels per filter, height, width. The product must equal
            // the number of values drawn above.
            weightShape.packedInts(1, {c.outputs, c.inputs, c.kernel, c.kernel});
            weights.message(7, weightShape);
            layer.message(7, weights);
            Proto bias;
            // The text says bias_term: true, so a second blob has to follow the weights, even
            // though it is all zeros.
            bias.packedFloats(5, std::vector<float>(c.outputs, 0.0f));
            Proto biasShape;
            biasShape.packedInts(1, {c.outputs});
            bias.message(7, biasShape);
            layer.message(7, bias);
            // Field 100 is the layer list of Caffe's NetParameter.
            net.message(100, layer);
        }
        return QByteArray::fromStdString(net.data());
    }

private:
    std::mt19937 m_random;
    QString m_text;
    std::vector<Conv> m_convs;
    QStringList m_locs, m_confs, m_priors;
};

// ---- The plate graph ----------------------------------------------------

Proto attrEntry(const std::string& key, const Proto& value)
{
    // Protocol buffers store a map as repeated entries with the key in field 1 and the value in
    // field 2.
    Proto entry;
    entry.bytes(1, key);
    entry.message(2, value);
    return entry;
}

Proto typeValue(int type)
{
    Proto value;
    value.integer(6, type);
    return value;
}

Proto stringValue(const std::string& s)
{
    Proto value;
    value.bytes(2, s);
    return value;
}

Proto intListValue(const std::vector<std::int64_t>& values)
{
    Proto list;
    // The integer list is field 3 of the list message, which is itself field 1 of the attribute
    // value.
    list.packedInts(3, values);
    Proto value;
    value.message(1, list);
    return value;
}

Proto shapeOf(const std::vector<std::int64_t>& sizes)
{
    Proto shape;
    // One sub-message per dimension; a size of -1 marks a dimension left open, such as the batch.
    for (std::int64_t size : sizes)
    {
        Proto dim;
        dim.integer(1, size);
        shape.message(2, dim);
    }
    return shape;
}

// Numbers of TensorFlow's DataType: DT_FLOAT here and DT_INT32 below.
constexpr int FloatType = 1;
constexpr int Int32Type = 3;

// Builds a TensorFlow GraphDef node by node. Nodes refer to each other by name, and the helpers
// that add an operation return the name of its last node as input for the next.
class GraphWriter
{
public:
    explicit GraphWriter(unsigned seed) : m_random(seed) {}

    void node(const std::string& name, const std::string& op, const std::vector<std::string>& inputs,
              const std::vector<std::pair<std::string, Proto>>& attrs)
    {
        Proto node;
        node.bytes(1, name);
        node.bytes(2, op);
        // The order matters: an operation tells its inputs apart by position, as Conv2D does with
        // data and kernel.
        for (const auto& input : inputs)
            node.bytes(3, input);
        for (const auto& [key, value] : attrs)
            node.message(5, attrEntry(key, value));
        m_graph.message(1, node);
    }

    // The product of sizes must equal the number of values; nothing checks it here.
    void floatConst(const std::string& name, const std::vector<std::int64_t>& sizes,
                    const std::vector<float>& values)
    {
        Proto tensor;
        tensor.integer(1, FloatType);
        tensor.message(2, shapeOf(sizes));
        std::string raw(values.size() * sizeof(float), '\0');
        std::memcpy(&raw[0], values.data(), raw.size());
        tensor.bytes(4, raw);
        Proto value;
        value.message(8, tensor);
        node(name, "Const", {}, {{"dtype", typeValue(FloatType)}, {"value", value}});
    }

    void intConst(const std::string& name, const std::vector<std::int32_t>& values)
    {
        Proto tensor;
        tensor.integer(1, Int32Type);
        // Always one-dimensional, so three values get the shape {3}.
        tensor.message(2, shapeOf({static_cast<std::int64_t>(values.size())}));
        std::string raw(values.size() * sizeof(std::int32_t), '\0');
        std::memcpy(&raw[0], values.data(), raw.size());
        tensor.bytes(4, raw);
        Proto value;
        value.message(8, tensor);
        node(name, "Const", {}, {{"dtype", typeValue(Int32Type)}, {"value", value}});
    }

    // Convolution (SAME or VALID) with bias, optionally followed by ReLU.
    std::string conv(const std::string& name, const std::string& input, int kh, int kw, int inputs,
                     int outputs, const std::string& padding, bool relu)
    {
        const int fanIn = kh * kw * inputs;
        // TensorFlow's kernel order is height, width, inputs, outputs, unlike the Caffe weights
        // above.
        floatConst(name + "/kernel", {kh, kw, inputs, outputs},
                   seeded(m_random, static_cast<std::size_t>(fanIn) * outputs, fanIn));
        floatConst(name + "/bias", {outputs}, std::vector<float>(outputs, 0.01f));
        node(name + "/Conv2D", "Conv2D", {input, name + "/kernel"},
             {{"T", typeValue(FloatType)},
              {"strides", intListValue({1, 1, 1, 1})},
              {"padding", stringValue(padding)},
              {"data_format", stringValue("NHWC")}});
        node(name + "/BiasAdd", "BiasAdd", {name + "/Conv2D", name + "/bias"},
             {{"T", typeValue(FloatType)}, {"data_format", stringValue("NHWC")}});
        // The returned name depends on relu, so callers should use it and not build the name
        // themselves.
        if (!relu)
            return name + "/BiasAdd";
        node(name + "/Relu", "Relu", {name + "/BiasAdd"}, {{"T", typeValue(FloatType)}});
        return name + "/Relu";
    }

    // Halves height and width; VALID padding would drop an odd last row or column.
    std::string pool(const std::string& name, const std::string& input)
    {
        node(name, "MaxPool", {input},
             {{"T", typeValue(FloatType)},
              {"ksize", intListValue({1, 2, 2, 1})},
              {"strides", intListValue({1, 2, 2, 1})},
              {"padding", stringValue("VALID")},
              {"data_format", stringValue("NHWC")}});
        return name;
    }

    QByteArray bytes()
    {
        Proto versions;
        versions.integer(1, 27);
        // Works on a copy, so the version field is not added to the graph being built and the call
        // can be repeated.
        Proto graph = m_graph;
        graph.message(4, versions);
        return QByteArray::fromStdString(graph.data());
    }

private:
    std::mt19937 m_random;
    Proto m_graph;
};
} // namespace

bool writeMobileNetSsd(const QString& folder, unsigned seed, QString* error)
{
    SsdWriter net(seed);
    // The trailing numbers are the side of the feature map after each line, starting from a 300 x
    // 300 input.
    QString top = net.conv("conv0", "data", 3, 32, 3, 2); // 150
    top = net.separable("conv1", top, 32, 64, 1);         // 150
    top = net.separable("conv2", top, 64, 128, 2);        // 75
    top = net.separable("conv3", top, 128, 128, 1);       // 75
    top = net.separable("conv4", top, 128, 256, 2);       // 38
    top = net.separable("conv5", top, 256, 256, 1);       // 38
    top = net.separable("conv6", top, 256, 512, 2);       // 19
    // Five blocks that keep 512 channels on the 19 x 19 map; the last, conv11, feeds the first
    // head.
    for (int k = 7; k <= 11; ++k)
        top = net.separable(QString("conv%1").arg(k), top, 512, 512, 1);
    top = net.separable("conv12", top, 512, 1024, 2);  // 10
    top = net.separable("conv13", top, 1024, 1024, 1); // 10
    // From here on a 1 x 1 convolution narrows the channels before each 3 x 3 one halves the map,
    // down to a single cell.
    net.conv("conv14_1", "conv13", 1024, 256, 1, 1);
    net.conv("conv14_2", "conv14_1", 256, 512, 3, 2); // 5
    net.conv("conv15_1", "conv14_2", 512, 128, 1, 1);
    net.conv("conv15_2", "conv15_1", 128, 256, 3, 2); // 3
    net.conv("conv16_1", "conv15_2", 256, 128, 1, 1);
    net.conv("conv16_2", "conv16_1", 128, 256, 3, 2); // 2
    net.conv("conv17_1", "conv16_2", 256, 64, 1, 1);
    net.conv("conv17_2", "conv17_1", 64, 128, 3, 2); // 1
    // The channel count has to match the source layer's outputs. Over all maps the priors add up
    // to 1083 + 600 + 150 + 54 + 24 + 6 = 1917.
    net.head("conv11", 512, 3, 60, 0, false);
    net.head("conv13", 1024, 6, 105, 150, true);
    net.head("conv14_2", 512, 6, 150, 195, true);
    net.head("conv15_2", 256, 6, 195, 240, true);
    net.head("conv16_2", 256, 6, 240, 285, true);
    net.head("conv17_2", 128, 6, 285, 300, true);
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(error, "cannot make " + folder);
    // If the description cannot be written, the weights are neither generated nor written.
    return writeFile(folder + "/MobileNetSSD_deploy.prototxt", net.prototxt().toUtf8(), error) &&
           writeFile(folder + "/MobileNetSSD_deploy.caffemodel", net.weights(), error);
}

bool writePlateGraph(const QString& path, unsigned seed, QString* error)
{
    GraphWriter graph(seed);
    // The open first dimension lets one graph take any number of plates per run.
    Proto shape = shapeOf({-1, 128, 28, 1});
    Proto shapeValue;
    shapeValue.message(7, shape);
    graph.node("the_input", "Placeholder", {}, {{"dtype", typeValue(FloatType)}, {"shape", shapeValue}});
    std::string top = graph.conv("conv1", "the_input", 3, 3, 1, 32, "SAME", true); // 128 x 28
    top = graph.pool("pool1", top);                                                // 64 x 14
    top = graph.conv("conv2", top, 3, 3, 32, 64, "SAME", true);
    top = graph.pool("pool2", top); // 32 x 7
    top = graph.conv("conv3", top, 3, 3, 64, 128, "SAME", true);
    // The kernel spans all 7 values left across the plate and VALID adds no padding, so that
    // dimension shrinks to 1 while the 32 steps stay.
    top = graph.conv("steps", top, 1, 7, 128, 256, "VALID", true);  // 32 x 1 x 256
    // Raw scores without ReLU, because the softmax below needs the negative ones too.
    top = graph.conv("scores", top, 1, 1, 256, 23, "VALID", false); // 32 x 1 x 23
    // Removes the dimension of size 1; the -1 lets the batch size follow from the data.
    graph.intConst("scores/shape", {-1, 32, 23});
    graph.node("scores/steps", "Reshape", {top, "scores/shape"},
               {{"T", typeValue(FloatType)}, {"Tshape", typeValue(Int32Type)}});
    Proto axis;
    // The softmax runs over the last dimension, so each step's 23 values sum to 1.
    axis.integer(3, -1);
    graph.node("softmax/truediv", "Softmax", {"scores/steps"}, {{"T", typeValue(FloatType)}, {"axis", axis}});
    // Unlike writeMobileNetSsd this creates no folder; the one in path must exist, or the write
    // fails.
    return writeFile(path, graph.bytes(), error);
}
} // namespace BenchModels
