// The thread rules of the table: every slot of a service table ends its comment in the host
// interface with a thread tag, and the host holds each slot to its tag. A slot tagged for main
// threads, for threads that set a render up, or for main and module threads refuses any other
// thread, logging the slot's name as for a bad handle; a slot tagged for any thread refuses none.
// Threads the host never made count as main threads.
//
// The slots and their tags are read from the headers (c4d_host/*.h) when the test runs, so a
// slot added with a tag is checked as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/thread_role.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "scene/loader.h"
#include "support/host_session.h"
#include "table/families.h"

namespace rh::table {
namespace {

using core::ThreadRole;

// One member of a table as its header declares it.
struct Member {
    std::string type;  // of a data member; the return type of a slot
    std::string name;
    bool slot = false;
    std::vector<std::string> params;  // a slot's parameter declarations
    std::string tag;                  // the slot's thread tag, "" when its comment has none
    size_t offset = 0;
};

struct Table {
    std::string type;  // HRenderTable
    std::vector<Member> members;
    std::string unreadable;  // why the members could not be read or laid out; "" when they were
};

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\n");
    const size_t e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Size and alignment of a member on this build: the tables hold 32-bit integers and pointers.
bool Layout(const Member& m, size_t& size) {
    if (m.slot || m.type.find('*') != std::string::npos) {
        size = sizeof(void*);
        return true;
    }
    if (m.type == "int32_t" || m.type == "HBool") {
        size = 4;
        return true;
    }
    return false;
}

// The tables of a header: each `typedef struct X { ... } X;`, its members in order with their
// offsets, and the thread tag that ends the comment before each member. Records of other
// members (vectors, nested tables) are kept as unreadable.
std::vector<Table> ParseTables(const std::string& text) {
    std::vector<Table> tables;
    static const std::regex block(R"(typedef struct (\w+) \{([^}]*)\} \1;)");
    static const std::regex slot_re(R"(^([\s\S]*?)\(\s*\*\s*(\w+)\s*\)\s*\(([\s\S]*)\)$)");
    static const std::regex data_re(R"(^([\s\S]*\S)\s+(\w+)$)");
    static const std::regex tag_re(R"(\[([^\]]+)\]\s*$)");
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it) {
        Table table;
        table.type = (*it)[1];
        const std::string body = (*it)[2];
        std::string comment, declaration;
        size_t offset = 0;
        for (size_t i = 0; i < body.size();) {
            if (body.compare(i, 2, "/*") == 0) {
                const size_t close = body.find("*/", i + 2);
                comment = body.substr(i + 2, close - i - 2);
                i = close + 2;
                continue;
            }
            if (body[i] != ';') {
                declaration += body[i++];
                continue;
            }
            ++i;
            Member m;
            std::smatch match;
            const std::string decl = Trim(declaration);
            declaration.clear();
            if (std::regex_match(decl, match, slot_re)) {
                m.slot = true;
                m.type = Trim(match[1]);
                m.name = match[2];
                std::stringstream params(match[3].str());
                for (std::string p; std::getline(params, p, ',');)
                    if (Trim(p) != "void" && !Trim(p).empty()) m.params.push_back(Trim(p));
            } else if (std::regex_match(decl, match, data_re)) {
                m.type = Trim(match[1]);
                m.name = match[2];
            } else {
                table.unreadable = "cannot read \"" + decl + "\"";
                break;
            }
            std::smatch tag;
            const std::string c = Trim(comment);
            if (std::regex_search(c, tag, tag_re)) m.tag = tag[1];
            comment.clear();
            size_t size = 0;
            if (!Layout(m, size)) {
                table.unreadable = m.name + ": no layout known for " + m.type;
                break;
            }
            offset = (offset + size - 1) / size * size;
            m.offset = offset;
            offset += size;
            table.members.push_back(m);
        }
        tables.push_back(table);
    }
    return tables;
}

// Every table of the host interface's headers, by type.
std::map<std::string, Table> InterfaceTables() {
    std::map<std::string, Table> all;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VORN_SEAM_DIR) + "/c4d_host")) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (Table& t : ParseTables(text.str())) all[t.type] = t;
    }
    return all;
}

// The threads a tag lets call a slot, as the host reads it; false for a tag it has no rule for.
bool AllowedRoles(const std::string& tag, std::vector<ThreadRole>& roles) {
    if (tag.rfind("any-thread", 0) == 0) {  // also "one per VolumeData" and "not its own"
        roles = {ThreadRole::Main, ThreadRole::RenderSetup, ThreadRole::RenderController, ThreadRole::RenderWorker,
                 ThreadRole::ModuleThread};
        return true;
    }
    if (tag == "main-thread") roles = {ThreadRole::Main};
    if (tag == "setup-thread") roles = {ThreadRole::Main, ThreadRole::RenderSetup};
    if (tag == "main-thread | own-thread") roles = {ThreadRole::Main, ThreadRole::ModuleThread};
    return !roles.empty();
}

// A slot called with every argument zero: null handles and pointers, zero numbers. The host
// checks the thread before anything else, and a slot given null handles does nothing but
// report them. The call goes through a type of twelve integer arguments of the slot's return
// kind: on the ABIs the host is built for (x86-64 System V and Windows, 32-bit cdecl) the slot
// then reads zeros for every argument it has; a double argument of x86-64 is read from a
// register the call does not set, which no slot uses once its handles are refused.
uintptr_t CallWithZeros(const void* slot_address, const std::string& return_type) {
    using Z = uintptr_t;
    if (return_type == "void") {
        void (*f)(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
        std::memcpy(&f, slot_address, sizeof f);
        f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return 0;
    }
    if (return_type == "double") {  // returned on the x87 stack on 32-bit x86: taken off it
        double (*f)(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
        std::memcpy(&f, slot_address, sizeof f);
        (void)f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return 0;
    }
    Z (*f)(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    std::memcpy(&f, slot_address, sizeof f);
    return f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

struct Family {
    std::string name;  // as the host names the slots: "render" for render.trace_color
    const Table* table;
    const char* address;  // the host's table of this family
};

TEST(TableThreads, EveryTaggedSlotKeepsToItsTag) {
    const std::map<std::string, Table> tables = InterfaceTables();
    ASSERT_TRUE(tables.count("HostTable")) << "no HostTable in " << VORN_SEAM_DIR;
    ASSERT_EQ(tables.at("HostTable").unreadable, "");

    Host host;
    const char* host_table = reinterpret_cast<const char*>(host.table());
    // The families of HostTable, and the host's libraries, which modules find by id.
    std::vector<Family> families;
    for (const Member& m : tables.at("HostTable").members) {
        if (m.type.find('*') == std::string::npos) continue;  // api_version, pad
        std::string type = m.type.substr(m.type.rfind(' ') + 1);
        type.pop_back();  // the '*'
        ASSERT_TRUE(tables.count(type)) << m.name << ": no table " << type;
        const char* address;
        std::memcpy(&address, host_table + m.offset, sizeof address);
        families.push_back({m.name, &tables.at(type), address});
    }
    const std::map<std::string, std::pair<std::string, const void*>> libraries = {
        {"HDescriptionLibrary", {"description", table::DescriptionLibraryTable()}},
    };
    for (const auto& [type, table] : tables) {
        if (type.size() < 7 || type.compare(type.size() - 7, 7, "Library") != 0) continue;
        ASSERT_TRUE(libraries.count(type)) << type << ": a library this test does not know how to reach";
        const auto& [name, address] = libraries.at(type);
        families.push_back({name, &table, static_cast<const char*>(address)});
    }

    const ThreadRole roles[] = {ThreadRole::Main, ThreadRole::RenderSetup, ThreadRole::RenderController,
                                ThreadRole::RenderWorker, ThreadRole::ModuleThread};
    for (const Family& family : families) {
        ASSERT_NE(family.address, nullptr) << family.name;
        ASSERT_EQ(family.table->unreadable, "") << family.table->type;
        size_t checked = 0;
        for (const Member& slot : family.table->members) {
            if (!slot.slot) continue;
            const std::string name = family.name + "." + slot.name;
            ASSERT_FALSE(slot.tag.empty()) << name << " has no thread tag";
            std::vector<ThreadRole> allowed;
            ASSERT_TRUE(AllowedRoles(slot.tag, allowed)) << name << ": no host rule for [" << slot.tag << "]";
            // A slot past the end of the host's table would be a slot the host does not have.
            int32_t size = 0;
            std::memcpy(&size, family.address, sizeof size);
            ASSERT_LE(slot.offset + sizeof(void*), size_t(size)) << name << " lies past the host's table";
            for (ThreadRole role : roles) {
                SCOPED_TRACE(name + " [" + slot.tag + "] on " + core::ThreadRoleName(role));
                host.violations().Clear();
                uintptr_t made = 0;
                {
                    core::ThreadRoleScope scope(role);
                    made = CallWithZeros(family.address + slot.offset, slot.type);
                }
                // What an alloc made goes back to its family's free.
                if (slot.name == "alloc" && made != 0) {
                    const auto free_slot = std::find_if(family.table->members.begin(), family.table->members.end(),
                                                        [](const Member& m) { return m.name == "free"; });
                    ASSERT_NE(free_slot, family.table->members.end());
                    void (*free)(void*);
                    std::memcpy(&free, family.address + free_slot->offset, sizeof free);
                    free(reinterpret_cast<void*>(made));
                }
                // A call may be refused for its null handles, but for its thread only where the
                // tag does not allow the thread.
                bool thread_refused = false;
                for (const std::string& line : host.violations().Lines())
                    if (line.rfind(name + ": called on ", 0) == 0) thread_refused = true;
                const bool allowed_here = std::find(allowed.begin(), allowed.end(), role) != allowed.end();
                EXPECT_EQ(thread_refused, !allowed_here);
            }
            ++checked;
        }
        EXPECT_GT(checked, 0u) << family.table->type << ": no slot read";
    }
    host.violations().Clear();
}

TEST(TableThreads, AModuleThatCallsASetUpSlotFromARenderWorkerIsCaught) {
    test::SessionOptions options;
    options.module = FIXTURE_MODULE;
    test::HostSession s(options);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().SendMessage(7778), 1);
    std::string error;
    auto doc = scene::LoadSceneText(s.handles(), R"({
      "render": {"width": 4, "height": 4, "threads": 2},
      "materials": [{"name": "m", "luminance": {"shader": {"plugin": 9990001}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "material": "m"}],
      "view": {"scene_camera": "Cam"}})",
                                    "threads.scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
    ASSERT_TRUE(doc) << error;
    HBitmap picture(s.handles());
    EXPECT_EQ(s.host().Render(render::InPlace(*doc, picture)), RENDERRESULT_OK);
    const std::vector<std::string> lines = s.host().violations().Lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, "videopost.alloc: called on a render worker, not on a thread that sets a render up");
    doc.reset();
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::table
