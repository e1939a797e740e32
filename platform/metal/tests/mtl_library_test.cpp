// Shader libraries: the container format, compilation errors, functions, and
// the checks made when a render pipeline state is created.
#include "mtl_test_support.h"

#include <cstring>
#include <functional>

using namespace mtl;
using namespace mtltest;

namespace {

using mtltest::PrintTo;

// ---------------------------------------------------------------- container

TEST(LibraryData, BuiltContainerParsesBackToTheSameFunctions) {
    std::string error;
    std::string data =
        makeLibraryData({{FunctionType::Vertex, "vertexMain", "#version 450\nvoid main() {}"},
                         {FunctionType::Fragment, "fragment_2", "#version 450\r\nvoid main() {}\n"}},
                        &error);
    ASSERT_FALSE(data.empty()) << error;
    // The text itself is checked as well as the round trip, so a change made to the builder and
    // the parser alike still shows here: a header line, then "@", the type and the name on one
    // line.
    EXPECT_TRUE(data.starts_with("GLSLLIB 1\n@vertex vertexMain\n"));
    std::vector<LibraryFunctionEntry> functions;
    ASSERT_TRUE(parseLibraryData(data.data(), data.size(), &functions, &error)) << error;
    // An ASSERT, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(functions[0].type, FunctionType::Vertex);
    EXPECT_EQ(functions[0].name, "vertexMain");
    // The source went in without a final line break and comes back with one. The second source
    // already ended in a line break and gains nothing.
    EXPECT_EQ(functions[0].source, "#version 450\nvoid main() {}\n");
    EXPECT_EQ(functions[1].type, FunctionType::Fragment);
    EXPECT_EQ(functions[1].name, "fragment_2");
    // The carriage return survives, so line ends are not normalised on the way through.
    EXPECT_EQ(functions[1].source, "#version 450\r\nvoid main() {}\n");
}

TEST(LibraryData, BuilderRefusesWhatTheContainerCannotHold) {
    struct Case {
        std::vector<LibraryFunctionSource> functions;
        const char* message;
    };
    // An empty name and a name with a space share one message. The fourth row hides a line
    // "@fragment b" inside a source, and a line like that is what opens a function in the
    // container. FunctionType(3) is a cast to get a value that is neither enumerator.
    const Case cases[] = {
        {{{FunctionType::Vertex, "", "x"}}, "is empty or holds"},
        {{{FunctionType::Vertex, "bad name", "x"}}, "is empty or holds"},
        {{{FunctionType::Vertex, "a", "x"}, {FunctionType::Fragment, "a", "y"}}, "used twice"},
        {{{FunctionType::Vertex, "a", "ok\n@fragment b\n"}}, "starts with \"@\""},
        {{{FunctionType(3), "a", "x"}}, "neither a vertex nor a fragment"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so the message of an earlier row cannot satisfy the check
        // below.
        std::string error;
        EXPECT_TRUE(makeLibraryData(c.functions, &error).empty()) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

struct MalformedCase {
    const char* name;
    // A std::string and not a char pointer, because the "Binary" row starts with a NUL byte. Its
    // length is passed by hand: 2 control bytes and 4 letters make 6.
    std::string data;
    const char* message;
};

class MalformedLibraryTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedLibraryTest, IsRefusedWithAReason) {
    const MalformedCase& c = GetParam();
    std::vector<LibraryFunctionEntry> functions;
    std::string error;
    EXPECT_FALSE(parseLibraryData(c.data.data(), c.data.size(), &functions, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A refusal must hand back nothing, not even what was good so far. In the "Duplicate" row a
    // complete vertex function "a" precedes the line that is refused.
    EXPECT_TRUE(functions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLibraryTest,
    ::testing::Values(
        MalformedCase{"Empty", "", "empty"},
        MalformedCase{"Binary", std::string("\x00\x01GLSL", 6), "NUL byte"},
        MalformedCase{"NoHeader", "@vertex a\nvoid main(){}\n", "first line"},
        MalformedCase{"OtherVersion", "GLSLLIB 2\n@vertex a\nx\n", "first line"},
        MalformedCase{"NoFunction", "GLSLLIB 1\n\n", "no function"},
        MalformedCase{"SourceBeforeFunction", "GLSLLIB 1\nvoid main(){}\n", "line 2: source text before"},
        MalformedCase{"UnknownType", "GLSLLIB 1\n@compute a\nx\n", "\"compute\" is not a function type"},
        MalformedCase{"MissingName", "GLSLLIB 1\n@vertex\nx\n", "function name \"\""},
        MalformedCase{"BadName", "GLSLLIB 1\n@vertex a-b\nx\n", "function name \"a-b\""},
        MalformedCase{"Duplicate", "GLSLLIB 1\n@vertex a\nx\n@fragment a\ny\n",
                      "line 4: function name \"a\" is used twice"},
        MalformedCase{"EmptySource", "GLSLLIB 1\n@vertex a\n  \n@fragment b\ny\n", "\"a\" has no source"}),
    CaseName{});

// ---------------------------------------------------------------- compilation

class LibraryTest : public GpuTest {};

TEST_F(LibraryTest, FunctionsAreFoundByName) {
    Ref<Library> lib = library(k_texturedLibrary);
    ASSERT_TRUE(lib);
    // The names come back in the order the container lists them, not sorted: "fragmentMain" would
    // otherwise be first.
    EXPECT_EQ(lib->functionNames(), (std::vector<std::string>{"vertexMain", "fragmentMain"}));
    Ref<Function> v = lib->newFunctionWithName("vertexMain");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name(), "vertexMain");
    EXPECT_EQ(v->functionType(), FunctionType::Vertex);
    EXPECT_EQ(v->device(), m_device.get());
    // Differs from the real name in the case of one letter, so the lookup must be exact. A miss
    // gives null.
    EXPECT_FALSE(lib->newFunctionWithName("vertexmain"));
    // The miss above must not leave a message in the log either: null is the whole answer.
    EXPECT_TRUE(m_log.remaining().empty());
}

// Two of the three functions are broken, and the error must name both. Compilation therefore has
// to go on after the first failure and collect the texts, while the function that compiles stays
// out of the report.
TEST_F(LibraryTest, BadSourceGivesTheCompilerTextPerFunction) {
    std::string data =
        makeLibraryData({{FunctionType::Vertex, "vertexMain", "#version 450\nvoid main() { oops }\n"},
                         {FunctionType::Fragment, "fine", "#version 450\nvoid main() {}\n"},
                         {FunctionType::Fragment, "fragmentMain", "#version 450\nvoid main() { x = 1; }\n"}});
    Ref<Error> error;
    Ref<Library> lib = m_device->newLibraryWithData(data.data(), data.size(), &error);
    EXPECT_FALSE(lib);
    ASSERT_TRUE(error);
    // The container is well formed here, so the code is compileFailure. Data that cannot be parsed
    // gives unsupported instead, as the next test checks.
    EXPECT_EQ(error->code(), ErrorCode::compileFailure);
    const std::string& text = error->localizedDescription();
    EXPECT_NE(text.find("function \"vertexMain\" (vertex) does not compile"), std::string::npos) << text;
    EXPECT_NE(text.find("function \"fragmentMain\" (fragment) does not compile"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"fine\""), std::string::npos) << text;
    // The compiler's wording differs between GL drivers, so nothing more exact than this word is
    // looked for.
    EXPECT_NE(text.find("error"), std::string::npos) << text;

    // Without an error argument the call still just fails.
    EXPECT_FALSE(m_device->newLibraryWithData(data.data(), data.size(), nullptr));
}

TEST_F(LibraryTest, DataThatIsNoContainerIsRefused) {
    // The literal is split because a hex escape takes in as many hex digits as follow it: written
    // in one piece, the "E" would become part of the escape.
    const char junk[] = "\x7f"
                        "ELF binary";
    Ref<Error> error;
    // The size leaves out the terminating NUL that sizeof counts. A NUL byte is a reason for
    // refusal of its own, and the test is after the missing header.
    EXPECT_FALSE(m_device->newLibraryWithData(junk, sizeof junk - 1, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::unsupported);
    EXPECT_NE(error->localizedDescription().find("not a GLSL library"), std::string::npos);
    // Null with length 0 is reported as empty data. The same Ref is passed again, so it has to
    // carry the new reason afterwards.
    EXPECT_FALSE(m_device->newLibraryWithData(nullptr, 0, &error));
    EXPECT_NE(error->localizedDescription().find("empty"), std::string::npos);
}

// ---------------------------------------------------------------- pipelines

struct BadPipelineCase {
    const char* name;
    const char* vertexSource; // null: the solid library's
    // Read only when vertexSource is set, so a row gives both sources or neither.
    const char* fragmentSource;
    // Runs last, on the finished descriptor. A row that passes nullptr here gets an empty
    // function, which the test skips.
    std::function<void(RenderPipelineDescriptor&)> change;
    const char* message;
};

// GpuTest already is a googletest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class BadPipelineTest : public GpuTest, public ::testing::WithParamInterface<BadPipelineCase> {};

// Each row starts from the solid descriptor, which other tests draw with, and spoils one thing:
// either the descriptor, through change, or the shaders, through a library of its own.
TEST_P(BadPipelineTest, IsRefusedWithAReason) {
    const BadPipelineCase& c = GetParam();
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::RGBA8Unorm);
    Ref<Library> custom;
    if (c.vertexSource) {
        std::string data = makeLibraryData(
            {{FunctionType::Vertex, "v", c.vertexSource}, {FunctionType::Fragment, "f", c.fragmentSource}});
        custom = library(data.c_str());
        // Both stages have to compile on their own. That way the refusal further down comes from
        // creating the pipeline and not from building the library.
        ASSERT_TRUE(custom);
        d.vertexFunction = custom->newFunctionWithName("v");
        d.fragmentFunction = custom->newFunctionWithName("f");
    }
    // Calling an empty std::function would throw std::bad_function_call.
    if (c.change) {
        c.change(d);
    }
    Ref<Error> error;
    EXPECT_FALSE(m_device->newRenderPipelineStateWithDescriptor(d, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find(c.message), std::string::npos)
        << error->localizedDescription();
}

// Its one input sits at location 0, which the solid descriptor describes, so the rows that use it
// can fail on their fragment source alone.
const char* const k_plainVertex =
    "#version 450\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1); }\n";

// A fragment function in the vertex slot gives the same message as no vertex function. Buffer
// index 16 is the first one past the range 0 to 15. The stride and step rows change layout 8
// because the solid vertices are bound at that index. In "StagesDoNotLink" each stage compiles,
// but the vertex stage never writes the input that the fragment stage reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPipelineTest,
    ::testing::Values(
        BadPipelineCase{"NoVertexFunction", nullptr, nullptr, [](auto& d) { d.vertexFunction = nullptr; },
                        "needs a vertex function"},
        BadPipelineCase{"SwappedFunctions", nullptr, nullptr,
                        [](auto& d) { std::swap(d.vertexFunction, d.fragmentFunction); },
                        "needs a vertex function"},
        BadPipelineCase{"ThreeSamples", nullptr, nullptr, [](auto& d) { d.sampleCount = 3; },
                        "sample count 3"},
        BadPipelineCase{"CompressedColour", nullptr, nullptr,
                        [](auto& d) { d.colorAttachments[1].pixelFormat = PixelFormat::ASTC_4x4_sRGB; },
                        "colour attachment 1: the pixel format cannot be rendered to"},
        BadPipelineCase{"ColourAsDepth", nullptr, nullptr,
                        [](auto& d) { d.depthAttachmentPixelFormat = PixelFormat::RGBA8Unorm; },
                        "has no depth"},
        BadPipelineCase{"DepthWithoutStencil", nullptr, nullptr,
                        [](auto& d) { d.stencilAttachmentPixelFormat = PixelFormat::Depth32Float; },
                        "has no stencil"},
        BadPipelineCase{"BufferIndexOutOfRange", nullptr, nullptr,
                        [](auto& d) { d.vertexDescriptor.attributes[0].bufferIndex = 16; },
                        "outside 0 to 15"},
        BadPipelineCase{"ZeroStride", nullptr, nullptr,
                        [](auto& d) { d.vertexDescriptor.layouts[8].stride = 0; }, "stride must be"},
        BadPipelineCase{
            "ConstantStep", nullptr, nullptr,
            [](auto& d) { d.vertexDescriptor.layouts[8].stepFunction = VertexStepFunction::Constant; },
            "only per-vertex and per-instance"},
        BadPipelineCase{"UndescribedInput", nullptr, nullptr,
                        [](auto& d) { d.vertexDescriptor.attributes[0].format = VertexFormat::Invalid; },
                        "\"position\" at location 0 is not described"},
        BadPipelineCase{
            "LooseUniform", k_plainVertex,
            "#version 450\nuniform vec4 tint;\nlayout(location = 0) out vec4 c;\nvoid main() { c = tint; "
            "}\n",
            nullptr, "uniform \"tint\" is outside a uniform block"},
        BadPipelineCase{
            "BlockBindingOutOfRange", k_plainVertex,
            "#version 450\nlayout(std140, binding = 20) uniform P { vec4 tint; };\nlayout(location = 0) "
            "out vec4 c;\nvoid main() { c = tint; }\n",
            nullptr, "uses binding 20"},
        BadPipelineCase{
            "TextureUnitOutOfRange", k_plainVertex,
            "#version 450\nlayout(binding = 30) uniform sampler2D t;\nlayout(location = 0) out vec4 "
            "c;\nvoid main() { c = texture(t, vec2(0)); }\n",
            nullptr, "uses unit 30"},
        BadPipelineCase{
            "StagesDoNotLink", k_plainVertex,
            "#version 450\nin vec4 neverWritten;\nlayout(location = 0) out vec4 c;\nvoid main() { c = "
            "neverWritten; }\n",
            nullptr, "do not link"}),
    CaseName{});

TEST_F(LibraryTest, PipelineWithoutFragmentFunctionRendersDepthOnly) {
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::Invalid, PixelFormat::Depth32Float);
    // A missing fragment function is allowed, unlike a missing vertex function: the pipeline still
    // writes depth. The colour format above is Invalid to match a pass without a colour
    // attachment.
    d.fragmentFunction = nullptr;
    Ref<RenderPipelineState> p = pipeline(d);
    ASSERT_TRUE(p);
    Ref<Texture> depth = target(PixelFormat::Depth32Float, 8, 8);
    DepthStencilDescriptor dd;
    dd.depthCompareFunction = CompareFunction::Less;
    dd.depthWriteEnabled = true;
    Ref<DepthStencilState> ds = m_device->newDepthStencilStateWithDescriptor(dd);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1, 0.25f)});
    RenderPassDescriptor pd;
    pd.depthAttachment.texture = depth.get();
    pd.depthAttachment.loadAction = LoadAction::Clear;
    // The depth has to be stored, since it is read back once the pass is over.
    pd.depthAttachment.storeAction = StoreAction::Store;
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pd);
    ASSERT_TRUE(e);
    e->setRenderPipelineState(p.get());
    e->setDepthStencilState(ds.get());
    e->setVertexBuffer(vertices.get(), 0, 8);
    e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    e->endEncoding();
    runAndWait(cb);
    float value = 0;
    // One texel of a 32-bit float format, hence 4 bytes per row. The quad covers the target, so
    // the texel at (3, 3) holds the quad's z of 0.25 and not the cleared depth.
    depth->getBytes(&value, 4, Region::make2D(3, 3, 1, 1), 0);
    EXPECT_FLOAT_EQ(value, 0.25f);
}

} // namespace
