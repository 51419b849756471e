/*
 * Builds small TensorFlow graphs as protobuf text, has protoc encode them to a file, and makes
 * pictures those graphs can read. The graph writers share graphText and differ in the weights, the
 * input name and whether the softmax node is added; encode then runs the external tool.
 * stepsSpelling turns a text into one class per time step, for both the fixed bias and the painted
 * bands. classLevel ties weights to pixels: the band-coded kernel and bias and the painted grey
 * levels all derive from it, so they must change together.
 */
#include "PlateGraphFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace PlateTest
{
namespace
{
constexpr int Steps = 32;
constexpr int Classes = 23;
// A character's class is its index in Alphabet ('A' is 10), so the blank takes the number after
// the last index, 21.
constexpr int Blank = 22;
const char* const Alphabet = "0123456789ABCEHKMOPTXY";
// Sharpness of the band-coded scores.
constexpr double BandGain = 1000;

// Splits 0..1 into 23 equal bins and returns the centre of one, so neighbouring levels lie 1/23
// apart.
double classLevel(int cls)
{
    return (cls + 0.5) / Classes;
}

// Bytes of a tensor as a text-format string literal.
template <class T> std::string escaped(const std::vector<T>& values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    std::string out;
    out.reserve(bytes.size() * 4);
    char buffer[8];
    for (unsigned char b : bytes)
    {
        // Three octal digits are written even for small values, so a digit that follows cannot be
        // read as part of the escape. One byte becomes four characters, which is what the reserve
        // above counts on.
        std::snprintf(buffer, sizeof buffer, "\\%03o", b);
        out += buffer;
    }
    return out;
}

std::string dims(const std::vector<int>& sizes)
{
    std::string out;
    for (int size : sizes)
        out += "dim { size: " + std::to_string(size) + " } ";
    return out;
}

// The product of sizes must equal the number of values, since tensor_content carries raw bytes
// without a count of its own.
std::string floatConst(const std::string& name, const std::vector<int>& sizes,
                       const std::vector<float>& values)
{
    return "node { name: \"" + name +
           "\" op: \"Const\" attr { key: \"dtype\" value { type: DT_FLOAT } } attr { key: \"value\" value { "
           "tensor { "
           "dtype: DT_FLOAT tensor_shape { " +
           dims(sizes) + "} tensor_content: \"" + escaped(values) + "\" } } } }\n";
}

std::string intConst(const std::string& name, const std::vector<int>& values)
{
    return "node { name: \"" + name +
           "\" op: \"Const\" attr { key: \"dtype\" value { type: DT_INT32 } } attr { key: \"value\" value { "
           "tensor { "
           "dtype: DT_INT32 tensor_shape { " +
           dims({static_cast<int>(values.size())}) + "} tensor_content: \"" + escaped(values) +
           "\" } } } }\n";
}

// Inputs are wired by node name and their order is the operation's argument order; attrs is pasted
// in unchanged.
std::string node(const std::string& name, const std::string& op, const std::vector<std::string>& inputs,
                 const std::string& attrs)
{
    std::string out = "node { name: \"" + name + "\" op: \"" + op + "\" ";
    for (const auto& input : inputs)
        out += "input: \"" + input + "\" ";
    return out + attrs + " }\n";
}

const std::string FloatType = "attr { key: \"T\" value { type: DT_FLOAT } }";

// Input -> band means -> one dense layer -> 32 x 23 scores -> softmax over
// the classes of each step.
std::string graphText(const std::string& inputName, const std::vector<float>& kernel,
                      const std::vector<float>& bias, bool withOutput)
{
    std::string text;
    text += node(
        inputName, "Placeholder", {},
        "attr { key: \"dtype\" value { type: DT_FLOAT } } attr { key: \"shape\" value { shape { dim { size: "
        "-1 } dim { size: 128 } dim { size: 28 } dim { size: 1 } } } }");
    // The window equals the stride and spans the full 28, so N x 128 x 28 x 1 shrinks to N x 32 x
    // 1 x 1, one mean per band.
    text += node(
        "bands", "AvgPool", {inputName},
        FloatType +
            " attr { key: \"ksize\" value { list { i: 1 i: 4 i: 28 i: 1 } } } attr { key: \"strides\" value "
            "{ "
            "list { i: 1 i: 4 i: 28 i: 1 } } } attr { key: \"padding\" value { s: \"VALID\" } } attr { key: "
            "\"data_format\" value { s: \"NHWC\" } }");
    // The -1 leaves the batch size to be worked out at run time; the later reshape to steps does
    // the same.
    text += intConst("flat/shape", {-1, Steps});
    text += node("flat", "Reshape", {"bands", "flat/shape"},
                 FloatType + " attr { key: \"Tshape\" value { type: DT_INT32 } }");
    text += floatConst("dense/kernel", {Steps, Steps * Classes}, kernel);
    text +=
        node("dense/MatMul", "MatMul", {"flat", "dense/kernel"},
             FloatType +
                 " attr { key: \"transpose_a\" value { b: false } } attr { key: \"transpose_b\" value { b: "
                 "false } }");
    text += floatConst("dense/bias", {Steps * Classes}, bias);
    text += node("dense/BiasAdd", "BiasAdd", {"dense/MatMul", "dense/bias"},
                 FloatType + " attr { key: \"data_format\" value { s: \"NHWC\" } }");
    text += intConst("steps/shape", {-1, Steps, Classes});
    text += node("steps", "Reshape", {"dense/BiasAdd", "steps/shape"},
                 FloatType + " attr { key: \"Tshape\" value { type: DT_INT32 } }");
    // Without this node the graph still holds the scores in "steps", but nothing is named
    // "softmax/truediv".
    if (withOutput)
        text += node("softmax/truediv", "Softmax", {"steps"},
                     FloatType + " attr { key: \"axis\" value { i: -1 } }");
    text += "versions { producer: 27 }\n";
    return text;
}

bool encode(const std::string& text, const QString& path, QString* error)
{
    const auto fail = [error](const QString& why)
    {
        if (error)
            *error = why;
        return false;
    };
    QTemporaryFile input;
    if (!input.open() || input.write(text.data(), static_cast<qint64>(text.size())) != qint64(text.size()))
        return fail("cannot write the graph text");
    // Closing flushes the text to disk before protoc opens it by name; the file itself stays until
    // input is destroyed at the end of the function.
    input.close();
    const QString protoDir = QStringLiteral(CORVANE_ANALYTICS_SUPPORT_DIR);
    QProcess protoc;
    protoc.setStandardInputFile(input.fileName());
    protoc.setStandardOutputFile(path);
    protoc.start("protoc", {"--proto_path=" + protoDir, "--encode=tensorflow.GraphDef",
                            protoDir + "/graph_subset.proto"});
    // waitForFinished is also false when protoc could not be started, or after 60 seconds. The
    // exit code means something only after a normal exit, so it is tested last.
    if (!protoc.waitForFinished(60000) || protoc.exitStatus() != QProcess::NormalExit ||
        protoc.exitCode() != 0)
        return fail("protoc failed: " + QString::fromLocal8Bit(protoc.readAllStandardError()) +
                    protoc.errorString());
    return true;
}

std::vector<float> bandKernel()
{
    std::vector<float> kernel(Steps * Steps * Classes, 0.0f);
    // Row t is the input band and the columns are grouped by step, 23 to each. Only the block
    // where both are t is filled, so a band affects the scores of its own step alone.
    for (int t = 0; t < Steps; ++t)
        for (int c = 0; c < Classes; ++c)
            kernel[t * Steps * Classes + t * Classes + c] = static_cast<float>(BandGain * 2 * classLevel(c));
    return kernel;
}

std::vector<float> bandBias()
{
    std::vector<float> bias(Steps * Classes);
    // With the kernel this gives 1000 * (2 * x * l - l * l) for band mean x and class level l,
    // which equals 1000 * (x * x - (x - l) * (x - l)). The x * x part is the same for all classes,
    // so the nearest level scores highest. At an exact level the neighbours trail by 1000 / (23 *
    // 23), about 1.9.
    for (int t = 0; t < Steps; ++t)
        for (int c = 0; c < Classes; ++c)
            bias[t * Classes + c] = static_cast<float>(-BandGain * classLevel(c) * classLevel(c));
    return bias;
}
} // namespace

std::vector<int> stepsSpelling(const std::string& text)
{
    std::vector<int> steps(Steps, Blank);
    // "A1" sets step 2 to class 10 and step 4 to class 1. Fifteen characters fit, the last at step
    // 30, and further ones are dropped. The characters must come from Alphabet.
    for (std::size_t i = 0; i < text.size() && 2 + 2 * i < std::size_t(Steps); ++i)
        steps[2 + 2 * i] = static_cast<int>(std::strchr(Alphabet, text[i]) - Alphabet);
    return steps;
}

int bandLevel(int cls)
{
    // Class 0 gives 6 and class 22 gives 249. Levels are about 11 apart, so rounding cannot move
    // one to a neighbour, provided the network input maps 255 to 1.
    return static_cast<int>(std::lround(classLevel(cls) * 255));
}

cv::Mat paintBands(const std::vector<int>& classes)
{
    cv::Mat image(28, 128, CV_8UC3);
    for (int t = 0; t < Steps; ++t)
    {
        // The at() throws when fewer than 32 classes are given. Equal channels keep the level
        // unchanged through a conversion to grey.
        const int level = bandLevel(classes.at(t));
        image.colRange(4 * t, 4 * t + 4).setTo(cv::Scalar(level, level, level));
    }
    return image;
}

VexoStreamer::RectPlate bandCodedPlate(const std::string& text)
{
    VexoStreamer::RectPlate plate;
    plate.image = cv::Mat(60, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    paintBands(stepsSpelling(text)).copyTo(plate.image(cv::Rect(30, 10, 128, 28)));
    // Even boxes cover rows 10 to 36 and odd ones 11 to 37, so only their union has the full 28
    // rows. Nine widths of 14 make 126, hence the last box is widened to 16 to reach 128.
    for (int k = 0; k < 9; ++k)
        plate.markup.boxes[k] = cv::Rect(30 + k * 14, 10 + (k % 2), 14, 27);
    plate.markup.boxes[8].width = 128 - 8 * 14;
    return plate;
}

bool fixedTextGraph(const QString& path, const std::string& text, QString* error)
{
    const std::vector<int> steps = stepsSpelling(text);
    std::vector<float> bias(Steps * Classes, 0.0f);
    // The kernel is all zeros, so these biases are the scores: 5 against 22 zeros gives the chosen
    // class a softmax of about 0.87.
    for (int t = 0; t < Steps; ++t)
        bias[t * Classes + steps[t]] = 5.0f;
    return encode(graphText("the_input", std::vector<float>(Steps * Steps * Classes, 0.0f), bias, true), path,
                  error);
}

bool bandCodedGraph(const QString& path, QString* error)
{
    return encode(graphText("the_input", bandKernel(), bandBias(), true), path, error);
}

bool wrongInputGraph(const QString& path, QString* error)
{
    return encode(graphText("other_input", bandKernel(), bandBias(), true), path, error);
}

bool noOutputGraph(const QString& path, QString* error)
{
    return encode(graphText("the_input", bandKernel(), bandBias(), false), path, error);
}
} // namespace PlateTest
