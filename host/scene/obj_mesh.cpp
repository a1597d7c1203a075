#include "scene/obj_mesh.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <unordered_map>
#include <vector>

// Where no tinyobjloader library exists for the target (Windows), its header is compiled here.
#ifdef RH_TINYOBJLOADER_IMPLEMENTATION
#define TINYOBJLOADER_IMPLEMENTATION
#endif
#include <tiny_obj_loader.h>

#include "core/files.h"

namespace rh::scene {

namespace {

constexpr uintmax_t kMaxObjBytes = 256u << 20;

bool Finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// tinyobjloader reads indices with atoi, which wraps or clips a number past int's range into
// some other, valid looking index. `s` is where it would read one: true when the number there
// lies past that range, with its digits in *literal.
bool PastInt(const char* s, std::string* literal) {
    const char* p = s;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    const char* start = p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    uint64_t value = 0;
    bool past = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + uint64_t(*p - '0');
        if (value > limit) {
            past = true;
            value = limit + 1;  // stays small however many digits follow
        }
    }
    if (past) *literal = std::string(start, p);
    return past;
}

// The corner counts of the faces of an OBJ text, in the order tinyobjloader stores them.
// Its own counts are truncated to 8 bits (a face of 300 corners reads as 44), so the
// text is walked here line by line and index by index exactly as its parser walks it. The
// same walk refuses indices past the 32-bit range.
bool ScanFaces(const std::string& text, std::vector<size_t>* corners, std::string* error) {
    std::string line;
    size_t line_number = 0;
    for (size_t pos = 0; pos < text.size();) {
        // Lines end at \n, \r\n or \r.
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const size_t next = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++line_number;
        size_t first = pos;
        while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
        const char kind = first < end ? text[first] : '\0';
        const bool indexed = (kind == 'f' || kind == 'l' || kind == 'p') && first + 1 < end &&
                             (text[first + 1] == ' ' || text[first + 1] == '\t');
        if (!indexed) {
            pos = next;
            continue;
        }
        line.assign(text, first, end - first);  // up to a NUL, as the parser sees it
        const char* t = line.c_str() + 2;
        if (kind == 'f') t += std::strspn(t, " \t");
        size_t count = 0;
        std::string literal;
        auto index = [&] {
            if (PastInt(t, &literal)) return false;
            t += std::strcspn(t, "/ \t\r");
            return true;
        };
        while (*t != '\0') {
            // A corner: v, v//n, v/t or v/t/n.
            bool ok = index();
            if (ok && *t == '/') {
                ++t;
                if (*t == '/') {
                    ++t;
                    ok = index();
                } else {
                    ok = index();
                    if (ok && *t == '/') {
                        ++t;
                        ok = index();
                    }
                }
            }
            if (!ok) {
                *error =
                    "line " + std::to_string(line_number) + ": index " + literal + " is past the 32-bit integer range";
                return false;
            }
            ++count;
            t += std::strspn(t, " \t\r");
        }
        if (kind == 'f' && count >= 3) corners->push_back(count);  // the parser drops smaller faces
        pos = next;
    }
    return true;
}

// The text as a stream, without a copy.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());  // only ever read
        setg(begin, begin, begin + text.size());
    }
};

// A corner of the mesh: position, normal and uv indices (-1 when not kept).
struct Corner {
    int v, n, t;
    bool operator==(const Corner& o) const { return v == o.v && n == o.n && t == o.t; }
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint64_t h = uint64_t(uint32_t(c.v)) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(uint32_t(c.n)) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= (uint64_t(uint32_t(c.t)) + 0x165667B19E3779F9ull) * 0x85EBCA77C2B2AE63ull;
        return size_t(h ^ (h >> 29));
    }
};

// The triangles of a face of `n` corners, as corner numbers within the face. Quads are split
// along their shorter diagonal as tinyobjloader splits them (in float, as it computes), so
// that meshes look as they always have; larger faces are fanned from their first corner,
// which is right for convex faces only.
template <class Emit>
void Triangulate(const tinyobj::index_t* face, size_t n, const std::vector<tinyobj::real_t>& v, Emit emit) {
    if (n == 4) {
        auto squared = [&](const tinyobj::index_t& a, const tinyobj::index_t& b) {
            const tinyobj::real_t* p = &v[3 * size_t(a.vertex_index)];
            const tinyobj::real_t* q = &v[3 * size_t(b.vertex_index)];
            tinyobj::real_t x = q[0] - p[0], y = q[1] - p[1], z = q[2] - p[2];
            return x * x + y * y + z * z;
        };
        if (squared(face[0], face[2]) < squared(face[1], face[3])) {
            emit(0, 1, 2);
            emit(0, 2, 3);
        } else {
            emit(0, 1, 3);
            emit(1, 2, 3);
        }
        return;
    }
    for (size_t k = 1; k + 1 < n; ++k) emit(0, k, k + 1);
}

}  // namespace

std::shared_ptr<const Mesh> LoadObjMesh(const std::string& path, std::string* error) {
    // Read here rather than by tinyobjloader, so that what is opened is checked (a named pipe
    // would keep the open waiting) and material files named by the mesh are never opened: the
    // host takes no materials from meshes.
    if (core::CheckFile(path).kind == core::FileCheck::Kind::Missing) {
        *error = "no such file";
        return nullptr;
    }
    std::string text;
    if (!core::ReadRegularFile(path, kMaxObjBytes, text, *error)) return nullptr;
    return ObjMeshFromText(text, error);
}

std::shared_ptr<const Mesh> ObjMeshFromText(const std::string& text, std::string* error) {
    std::vector<size_t> face_corners;
    if (!ScanFaces(text, &face_corners, error)) return nullptr;

    // Faces come untriangulated: tinyobjloader's ear clipping takes quadratic time in a face's
    // corners. Materials are not read: meshes take the scene's.
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, why;
    TextBuffer buffer(text);
    std::istream stream(&buffer);
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &why, &stream, nullptr, false, false)) {
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        *error = why.empty() ? "not a readable OBJ file" : why;
        return nullptr;
    }
    const size_t vertex_count = attrib.vertices.size() / 3;
    const size_t normal_count = attrib.normals.size() / 3;
    const size_t uv_count = attrib.texcoords.size() / 2;

    // The scan and the parser must agree on every face, else the corners would be misread.
    size_t face = 0, corner_total = 0;
    for (const auto& shape : shapes) {
        for (unsigned char stored : shape.mesh.num_face_vertices) {
            if (face == face_corners.size() || stored != static_cast<unsigned char>(face_corners[face])) {
                *error = "not a readable OBJ file";
                return nullptr;
            }
            corner_total += face_corners[face++];
        }
        if (shape.mesh.indices.size() != corner_total) {
            *error = "not a readable OBJ file";
            return nullptr;
        }
        corner_total = 0;
    }
    if (face != face_corners.size()) {
        *error = "not a readable OBJ file";
        return nullptr;
    }

    // Normals and uvs are kept only when every corner has one.
    bool all_normals = true, all_uvs = true;
    for (const auto& shape : shapes) {
        for (const auto& idx : shape.mesh.indices) {
            if (idx.vertex_index < 0 || size_t(idx.vertex_index) >= vertex_count) {
                *error = "a face refers to a vertex that does not exist";
                return nullptr;
            }
            all_normals &= idx.normal_index >= 0 && size_t(idx.normal_index) < normal_count;
            all_uvs &= idx.texcoord_index >= 0 && size_t(idx.texcoord_index) < uv_count;
        }
    }

    auto mesh = std::make_shared<Mesh>();
    // Each corner becomes a vertex of the mesh the first time it is met. A corner that is only
    // a position is found in a table by its index, one with a normal or uv by hash.
    constexpr uint32_t kNone = ~uint32_t(0);
    const bool by_position = !all_normals && !all_uvs;
    std::vector<uint32_t> vertex_of_position(by_position ? vertex_count : 0, kNone);
    std::unordered_map<Corner, uint32_t, CornerHash> vertex_of_corner;
    if (!by_position) vertex_of_corner.reserve(vertex_count);
    auto vertex = [&](const tinyobj::index_t& idx, uint32_t* out) {
        const uint32_t next = uint32_t(mesh->positions.size());
        bool fresh;
        if (by_position) {
            uint32_t& known = vertex_of_position[size_t(idx.vertex_index)];
            fresh = known == kNone;
            if (fresh) known = next;
            *out = known;
        } else {
            Corner key{idx.vertex_index, all_normals ? idx.normal_index : -1, all_uvs ? idx.texcoord_index : -1};
            auto found = vertex_of_corner.emplace(key, next);
            fresh = found.second;
            *out = found.first->second;
        }
        if (!fresh) return true;
        const float* p = &attrib.vertices[3 * size_t(idx.vertex_index)];
        if (!Finite(p[0], p[1], p[2])) {
            *error = "a vertex position is not a finite number";
            return false;
        }
        mesh->positions.push_back({p[0], p[1], p[2]});
        if (all_normals) {
            const float* n = &attrib.normals[3 * size_t(idx.normal_index)];
            if (!Finite(n[0], n[1], n[2])) {
                *error = "a vertex normal is not a finite number";
                return false;
            }
            mesh->normals.push_back({n[0], n[1], n[2]});
        }
        if (all_uvs) {
            const float* t = &attrib.texcoords[2 * size_t(idx.texcoord_index)];
            if (!Finite(t[0], t[1], 0.0)) {
                *error = "a texture coordinate is not a finite number";
                return false;
            }
            mesh->uvs.push_back({double(t[0]), 1.0 - double(t[1])});
        }
        return true;
    };
    face = 0;
    for (const auto& shape : shapes) {
        const tinyobj::index_t* corners = shape.mesh.indices.data();
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            const size_t n = face_corners[face++];
            bool ok = true;
            Triangulate(corners, n, attrib.vertices, [&](size_t a, size_t b, size_t c) {
                std::array<uint32_t, 3> tri{};
                ok = ok && vertex(corners[a], &tri[0]) && vertex(corners[b], &tri[1]) && vertex(corners[c], &tri[2]);
                if (ok) mesh->triangles.push_back(tri);
            });
            if (!ok) return nullptr;
            corners += n;
        }
    }
    if (mesh->triangles.empty()) {
        *error = "the mesh has no faces";
        return nullptr;
    }
    // Kept for as long as any document shows it: no room left over from growing.
    mesh->positions.shrink_to_fit();
    mesh->normals.shrink_to_fit();
    mesh->uvs.shrink_to_fit();
    mesh->triangles.shrink_to_fit();
    return mesh;
}

}  // namespace rh::scene
