// Output's rays against a checked-in table (fixtures/golden/output_rays.txt): every build, of
// any width or system, must hand the host the very same bits. The table's cases include ones
// that a fused multiply-add or x87 excess precision would change in the last bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/projection_probe.h"
#include "render/stats.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "support/host_session.h"
#include "support/shader_probe.h"

namespace rh::test {
namespace {

// Plugin id of the shader node the test creates and prepares.
constexpr int32_t kShader = 1028957;
// The table's path is fixed at build time by VORN_FIXTURES_DIR, so the test reads the checked-in
// copy whatever the working directory is.
const std::string kGolden = std::string(VORN_FIXTURES_DIR) + "/golden/output_rays.txt";

// One row of the table: the sample position, the projection and camera matrix to install, and the
// ray direction the shader must produce, bit for bit.
struct GoldenCase {
    std::string name;
    double u, v;
    Projection projection;
    Matrix camera;
    Vec3 direction;
};

// One line: name, then 22 hexadecimal doubles in the table's column order.
bool ParseCase(const std::string& line, GoldenCase& c) {
    std::istringstream in(line);
    double x[22];
    if (!(in >> c.name)) return false;
    for (double& value : x) {
        std::string word;
        if (!(in >> word)) return false;
        char* end = nullptr;
        value = std::strtod(word.c_str(), &end);
        // strtod must use the whole word, so a word with trailing characters fails the row instead
        // of being read in part.
        if (end != word.c_str() + word.size()) return false;
    }
    std::string extra;
    // Anything after the 22nd value also fails the row, so a table with an added column cannot
    // pass unnoticed.
    if (in >> extra) return false;
    c.u = x[0];
    c.v = x[1];
    // Projection's members take columns 2, 5, 6, 3, 4 in that order, so the file's column order is
    // not the aggregate's member order; keep this mapping if either changes.
    c.projection = Projection{x[2], x[5], x[6], x[3], x[4]};
    // Columns 7 to 18 fill the matrix three at a time, one braced group per member.
    c.camera = Matrix{{x[7], x[8], x[9]}, {x[10], x[11], x[12]}, {x[13], x[14], x[15]}, {x[16], x[17], x[18]}};
    c.direction = Vec3{x[19], x[20], x[21]};
    return true;
}

std::vector<GoldenCase> ReadGolden(std::string& error) {
    std::ifstream in(kGolden);
    // A file that will not open leaves the loop with nothing read, so the caller gets an empty
    // vector with `error` set.
    if (!in) error = "cannot read " + kGolden;
    std::vector<GoldenCase> cases;
    std::string line;
    // `number` counts every line, skipped ones included, so the error names the file's own line.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        GoldenCase c;
        if (!ParseCase(line, c)) {
            error = kGolden + ":" + std::to_string(number) + ": not a case";
            // One bad row discards every case, so no test ever runs on part of the table.
            return {};
        }
        cases.push_back(c);
    }
    return cases;
}

// %a prints each double exactly in hexadecimal, so a failure shows the last-bit difference in the
// table's own notation.
std::string Hex(const Vec3& v) {
    char text[128];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", v.x, v.y, v.z);
    return text;
}

// memcmp compares the stored bytes, so -0.0 and 0.0 differ and identical NaNs match, which ==
// would not do.
bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(OutputGolden, RaysMatchTheTableBitForBit) {
    std::string error;
    const std::vector<GoldenCase> cases = ReadGolden(error);
    ASSERT_TRUE(error.empty()) << error;
    // A floor on the row count catches a truncated or mostly commented-out table.
    ASSERT_GE(cases.size(), 20u);

    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    auto shader = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(shader);
    shader->data.data.SetFilename(1000, FilePath{std::string(VORN_FIXTURES_DIR) + "/plugin2/plain_camera.scene.json"});
    auto main = scene::LoadSceneText(s.handles(), R"({"fps": 30, "objects": []})", "main.scene.json", {}, &error);
    ASSERT_TRUE(main) << error;

    module::InitRenderStruct irs{};
    irs.time = Time{0.0, 1.0};
    irs.doc = main.get();
    irs.thread_count = 1;
    ASSERT_EQ(shader->InitRender(irs), module::kInitRenderOk);
    // The referenced render is held with its contexts captured; the camera is the reference
    // scene's, whose matrix each case replaces.
    const ShaderState prepared = ReadShaderState(shader->instance());
    ASSERT_NE(prepared.ready_context, nullptr);
    auto* camera = static_cast<scene::Object*>(prepared.camera);
    ASSERT_NE(camera, nullptr);

    // Each case overwrites the held camera's matrix and the shader's projection, then clears the
    // stats so that only this Output's ray is recorded.
    for (const GoldenCase& c : cases) {
        camera->mg = c.camera;
        SetShaderProjection(shader->instance(), c.projection);
        s.host().stats().Reset();
        module::ChannelData cd{};
        cd.p = Vec3{c.u, c.v, 0.375};
        shader->Output(cd);

        const std::vector<render::TracedRay> rays = s.host().stats().RecentRays();
        ASSERT_EQ(rays.size(), 1u) << c.name;
        const render::Ray& ray = rays.back().ray;
        EXPECT_TRUE(SameBits(ray.v, c.direction))
            << c.name << ": direction " << Hex(ray.v) << ", expected " << Hex(c.direction);
        EXPECT_TRUE(SameBits(ray.p, c.camera.off)) << c.name << ": origin " << Hex(ray.p);
        for (int i = 0; i < 3; ++i) {
            // The three neighbour rays must repeat the main ray's origin and direction exactly.
            EXPECT_TRUE(SameBits(ray.pp[i], ray.p) && SameBits(ray.vv[i], ray.v)) << c.name << ": neighbour " << i;
        }
    }
    shader->FreeRender();
    EXPECT_EQ(s.Violations(), 0u);
}

}  // namespace
}  // namespace rh::test
