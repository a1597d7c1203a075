#include "scene/obj_mesh.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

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
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromString(text, std::string(), config)) {
        std::string why = reader.Error();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        *error = why.empty() ? "not a readable OBJ file" : why;
        return nullptr;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const size_t vertex_count = attrib.vertices.size() / 3;
    const size_t normal_count = attrib.normals.size() / 3;
    const size_t uv_count = attrib.texcoords.size() / 2;

    // Normals and uvs are kept only when every corner has one.
    bool all_normals = true, all_uvs = true;
    for (const auto& shape : reader.GetShapes()) {
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            if (shape.mesh.num_face_vertices[f] != 3) {
                *error = "a face could not be triangulated";
                return nullptr;
            }
        }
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
    std::map<std::tuple<int, int, int>, uint32_t> corner_of;
    for (const auto& shape : reader.GetShapes()) {
        const auto& indices = shape.mesh.indices;
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            std::array<uint32_t, 3> tri{};
            for (int k = 0; k < 3; ++k) {
                const auto& idx = indices[i + k];
                auto key = std::make_tuple(idx.vertex_index, all_normals ? idx.normal_index : -1,
                                           all_uvs ? idx.texcoord_index : -1);
                auto [it, fresh] = corner_of.emplace(key, uint32_t(mesh->positions.size()));
                if (fresh) {
                    const float* p = &attrib.vertices[3 * size_t(idx.vertex_index)];
                    if (!Finite(p[0], p[1], p[2])) {
                        *error = "a vertex position is not a finite number";
                        return nullptr;
                    }
                    mesh->positions.push_back({p[0], p[1], p[2]});
                    if (all_normals) {
                        const float* n = &attrib.normals[3 * size_t(idx.normal_index)];
                        if (!Finite(n[0], n[1], n[2])) {
                            *error = "a vertex normal is not a finite number";
                            return nullptr;
                        }
                        mesh->normals.push_back({n[0], n[1], n[2]});
                    }
                    if (all_uvs) {
                        const float* t = &attrib.texcoords[2 * size_t(idx.texcoord_index)];
                        if (!Finite(t[0], t[1], 0.0)) {
                            *error = "a texture coordinate is not a finite number";
                            return nullptr;
                        }
                        mesh->uvs.push_back({double(t[0]), 1.0 - double(t[1])});
                    }
                }
                tri[k] = it->second;
            }
            mesh->triangles.push_back(tri);
        }
    }
    if (mesh->triangles.empty()) {
        *error = "the mesh has no faces";
        return nullptr;
    }
    return mesh;
}

}  // namespace rh::scene
