/*
 * Tests ObjMeshFromText: how OBJ faces become triangles, and which face indices it refuses and
 * with what error. Helpers write OBJ text: points in the z = 0 plane, points round a unit circle,
 * and faces of consecutive indices. Further helpers build the expected triangle lists as fans.
 * Expected triangles use mesh vertex numbers, given in the order corners are first met, not the
 * OBJ indices.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "scene/obj_mesh.h"

namespace rh::scene {
namespace {

// Triangles as mesh vertex numbers, which count the corners in the order they are first met.
using Triangles = std::vector<std::array<uint32_t, 3>>;

// "v x y 0" lines for each point.
std::string Vertices(const std::vector<std::pair<double, double>>& points) {
    std::string text;
    // std::to_string prints six decimals, so for example 1 becomes "1.000000".
    for (const auto& [x, y] : points) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    return text;
}

// A face of `corners` corners round a circle, numbered from `first`.
std::string Face(int corners, int first = 1) {
    std::string text = "f";
    // Face(4, 2) gives "f 2 3 4 5".
    for (int i = 0; i < corners; ++i) text += " " + std::to_string(first + i);
    return text + "\n";
}

std::string Circle(int corners) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < corners; ++i) {
        // Angle 2π·i/corners puts every point on the unit circle, so any face over them in order
        // is convex.
        const double a = 6.283185307179586 * i / corners;
        points.push_back({std::cos(a), std::sin(a)});
    }
    return Vertices(points);
}

// The fan of a face of `corners` corners whose vertices are numbered from `first`.
Triangles Fan(int corners, uint32_t first = 0) {
    Triangles t;
    // Fan(5) gives {0,1,2}, {0,2,3}, {0,3,4}. `first` shifts the numbers for a face whose corners
    // are met after those of earlier faces.
    for (int k = 1; k + 1 < corners; ++k) t.push_back({first, first + uint32_t(k), first + uint32_t(k + 1)});
    return t;
}

Triangles Concat(Triangles a, const Triangles& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kSquare = Vertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
// Corners 0 and 2 closer than 1 and 3, and the other way round.
const std::string kKiteShort02 = Vertices({{0, 0}, {1, -2}, {1, 0}, {1, 2}});
// In kKiteShort02, diagonal 0-2 has length 1 and 1-3 has length 4. In kKiteShort13 it is the
// reverse: 0-2 has length 4 and 1-3 has length 1.
const std::string kKiteShort13 = Vertices({{-2, 0}, {0, 0}, {2, 0}, {0, 1}});

// A quad is split along its shorter diagonal, and a square's equal diagonals (both √2) go along
// 1-3. Larger faces are fanned. In the 256-corner case, OBJ indices 4..259 become mesh vertices
// 3..258, and the final triangle's 260..262 become 259..261.
TEST(ObjMesh, FacesAreTriangulatedAsBeforeAndLargeOnesFanned) {
    struct Case {
        const char* label;
        std::string text;
        Triangles triangles;
    };
    const Case cases[] = {
        {"a triangle", kSquare + "f 1 2 3\n", {{0, 1, 2}}},
        {"a quad split along 0-2", kKiteShort02 + "f 1 2 3 4\n", {{0, 1, 2}, {0, 2, 3}}},
        // Corners [0 1 3] and [1 2 3]; mesh vertices are numbered as they are first met.
        {"a quad split along 1-3", kKiteShort13 + "f 1 2 3 4\n", {{0, 1, 2}, {1, 3, 2}}},
        {"a square: equal diagonals split along 1-3", kSquare + "f 1 2 3 4\n", {{0, 1, 2}, {1, 3, 2}}},
        {"a pentagon", Circle(5) + Face(5), Fan(5)},
        // 300 corners: tinyobjloader counts a face's corners in 8 bits, 300 as 44.
        {"a face of 300 corners, then a triangle", Circle(303) + Face(300) + Face(3, 301),
         Concat(Fan(300), Fan(3, 300))},
        {"a face of 256 corners between triangles", Circle(262) + Face(3) + Face(256, 4) + Face(3, 260),
         Concat(Concat(Fan(3), Fan(256, 3)), Fan(3, 259))},
        {"relative indices", kSquare + "f -4 -3 -2\n", {{0, 1, 2}}},
        {"a face of two corners is dropped", kSquare + "f 1 2\nf 2 3 4\n", {{0, 1, 2}}},
        {"corners shared between faces", kSquare + "f 1 2 3\nf 1 3 4\n", {{0, 1, 2}, {0, 2, 3}}},
        {"groups, objects and materials leave the order",
         kSquare + "g a\nf 1 2 3\no b\nusemtl m\nmtllib none.mtl\nf 1 3 4\n",
         {{0, 1, 2}, {0, 2, 3}}},
        {"CR line ends", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r", {{0, 1, 2}}},
    };
    // ASSERT stops at the first case that yields no mesh and prints the loader's error with the
    // label.
    for (const Case& c : cases) {
        std::string error;
        auto mesh = ObjMeshFromText(c.text, &error);
        ASSERT_TRUE(mesh) << c.label << ": " << error;
        EXPECT_EQ(mesh->triangles, c.triangles) << c.label;
    }
}

TEST(ObjMesh, RefusesIndicesPastTheIntegerRangeAndMissingVertices) {
    struct Case {
        const char* label;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        // Read as ints these wrap (2^32 + 3 to 3) or clip to an index that exists.
        {"2^32 + 3", kSquare + "f 1 2 4294967299\n", "line 5: index 4294967299 is past the 32-bit integer range"},
        {"2^31", kSquare + "f 2147483648 1 2\n", "line 5: index 2147483648 is past the 32-bit integer range"},
        {"below -2^31", kSquare + "f 1 2 -2147483649\n", "line 5: index -2147483649 is past the 32-bit integer range"},
        {"many digits", kSquare + "f 1 2 +000000000000000000000000000000000000099999999999999999999\n",
         "line 5: index +000000000000000000000000000000000000099999999999999999999 is past"},
        {"a texture coordinate", kSquare + "vt 0 0\nf 1/1 2/4294967297 3/1\n", "line 6: index 4294967297 is past"},
        {"a normal", kSquare + "vn 0 0 1\nf 1//1 2//1 3//18446744073709551617\n",
         "line 6: index 18446744073709551617 is past"},
        {"a normal after a uv", kSquare + "vt 0 0\nvn 0 0 1\r\nf 1/1/1 2/1/1 3/1/-99999999999\n",
         "line 7: index -99999999999 is past"},
        {"a line element", kSquare + "l 1 4294967296\nf 1 2 3\n", "line 5: index 4294967296 is past"},
        {"the largest int names no vertex", kSquare + "f 2147483647 1 2\n",
         "a face refers to a vertex that does not exist"},
        {"the smallest int names no vertex", kSquare + "f -2147483648 1 2\n",
         "a face refers to a vertex that does not exist"},
        {"a quad with a missing vertex", kSquare + "f 1 2 3 9\n", "a face refers to a vertex that does not exist"},
        {"a large face with a missing vertex", Circle(6) + "f 1 2 3 4 5 6 7\n",
         "a face refers to a vertex that does not exist"},
        {"a zero index", kSquare + "f 0 1 2\n", "zero value"},
        {"no faces", kSquare, "the mesh has no faces"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ObjMeshFromText(c.text, &error)) << c.label;
        // Only a fragment of the error has to appear, so some cases give just its start.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
    }
}

}  // namespace
}  // namespace rh::scene
