// The one file that compiles tinygltf's implementation, before anything includes its header.
#define TINYGLTF_IMPLEMENTATION
#include "scene/gltf/read.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "core/files.h"
#include "core/json_reader.h"
#include "scene/gltf/check.h"
#include "scene/gltf/format.h"
#include "scene/gltf/glb.h"
#include "scene/limits.h"

namespace rh::scene::gltf {

namespace {

using json::At;
using json::Fail;

// ---- tinygltf's file callbacks ---------------------------------------------------------

struct FileAccess {
    std::string base;  // folder of the glTF file; files are read there (and below) only
    std::string failed_path, failed_why;
};

bool FileExists(const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    // Every URI was checked against the folder already; this also turns away tinygltf's second
    // try, the working folder.
    if (!core::IsInsideFolder(files->base, path)) return false;
    const core::FileCheck check = core::CheckFile(path);
    if (check.kind == core::FileCheck::Kind::Missing) {
        files->failed_path = path;
        files->failed_why = check.Why();
        return false;
    }
    return true;  // anything else is read, or refused by ReadRegularFile with its reason
}

std::string ExpandFilePath(const std::string& path, void*) { return path; }

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    std::string bytes, why;
    if (!core::IsInsideFolder(files->base, path)) {
        why = "outside the file's folder";
    } else if (core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) {
        out->assign(bytes.begin(), bytes.end());
        return true;
    }
    files->failed_path = path;
    files->failed_why = why;
    if (err) *err = why;
    return false;
}

bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "the host never writes glTF files";
    return false;
}

// The bytes of the data-URI pictures, which tinygltf decodes from base64 as it parses; equal
// ones are kept once. Pictures in buffer views and files are read when a texture shows them.
struct ImageData {
    std::vector<std::shared_ptr<const std::string>> of_image;  // per image index, null: none
    std::map<std::string_view, std::shared_ptr<const std::string>> by_bytes;
};

bool KeepImageData(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                   const unsigned char* bytes, int size, void* user) {
    auto* data = static_cast<ImageData*>(user);
    if (image->bufferView != -1 || index < 0) return true;
    const std::string_view view(reinterpret_cast<const char*>(bytes), size_t(std::max(size, 0)));
    auto known = data->by_bytes.find(view);
    std::shared_ptr<const std::string> kept;
    if (known != data->by_bytes.end()) {
        kept = known->second;
    } else {
        kept = std::make_shared<const std::string>(view);
        data->by_bytes.emplace(std::string_view(*kept), kept);
    }
    if (data->of_image.size() <= size_t(index)) data->of_image.resize(size_t(index) + 1);
    data->of_image[size_t(index)] = kept;
    return true;
}

// tinygltf's first complaint, kept short: it may quote a whole data URI.
std::string FirstLine(const std::string& text) {
    constexpr size_t kMaxLength = 200;
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kMaxLength) line = line.substr(0, kMaxLength) + "...";
    return line.empty() ? "tinygltf refused the file" : line;
}

}  // namespace

Parsed Read(const std::string& bytes, const std::string& path) {
    Surroundings around;
    around.folder = std::filesystem::path(path).parent_path().string();
    around.binary = HasGlbMagic(bytes);
    std::optional<std::string_view> bin;
    std::string text;
    if (around.binary) {
        const GlbChunks chunks = SplitGlb(bytes);
        text = std::string(chunks.json);
        bin = chunks.bin;
        if (bin) around.bin_length = bin->size();
    }
    // What tinygltf reads: the JSON as kept by the check; the check's tree is gone by then.
    CheckedJson checked = CheckJson(around.binary ? text : bytes, around);
    text.clear();
    text.shrink_to_fit();

    FileAccess files;
    files.base = around.folder;
    ImageData image_data;
    tinygltf::TinyGLTF gltf;
    gltf.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &files});
    gltf.SetImageLoader(&KeepImageData, &image_data);
    Parsed parsed;
    parsed.folder = around.folder;
    std::string err, warn;
    bool ok;
    if (around.binary) {
        const std::string glb = JoinGlb(checked.text, bin);
        checked.text.clear();
        checked.text.shrink_to_fit();
        ok = gltf.LoadBinaryFromMemory(&parsed.model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                       static_cast<unsigned int>(glb.size()), files.base);
    } else {
        ok = gltf.LoadASCIIFromString(&parsed.model, &err, &warn, checked.text.data(),
                                      static_cast<unsigned int>(checked.text.size()), files.base);
    }
    if (!ok) {
        if (!files.failed_path.empty()) {
            for (size_t i = 0; i < checked.buffer_uris.size(); ++i) {
                const std::string& uri = checked.buffer_uris[i];
                const std::string decoded = PercentDecode(uri);
                if (!uri.empty() && files.failed_path.size() >= decoded.size() &&
                    files.failed_path.compare(files.failed_path.size() - decoded.size(), decoded.size(), decoded) == 0)
                    Fail(At(At("/buffers", i), "uri"), "\"" + uri + "\" " + files.failed_why);
            }
        }
        Fail("", FirstLine(err));
    }
    const auto& m = parsed.model;
    for (size_t i = 0; i < m.buffers.size() && i < checked.buffer_lengths.size(); ++i)
        if (m.buffers[i].data.size() < checked.buffer_lengths[i])
            Fail(At("/buffers", i), "holds fewer bytes than its byteLength");
    parsed.image_data = std::move(image_data.of_image);
    parsed.image_data.resize(m.images.size());
    return parsed;
}

}  // namespace rh::scene::gltf
