/*
 * Tests a shared library from outside: some tests inspect the built file and its ELF symbol table,
 * the others call its exports through pointers that the fixture fetches with dlsym. Strings cross
 * that border as null-ended char16_t arrays owned by the caller, built here with malloc and
 * released with free. An in-out variable must hold null or a malloc pointer before a call, since
 * the export frees what it replaces. Several tests therefore start from old texts, so that a value
 * left untouched shows up. Expected hosts come from macros, while the paths are spelled out.
 */
#include "config/rilo_config_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's heap statistics (its header is not shipped with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Joining an empty u"" literal to a plain one makes the whole literal char16_t, so the argument
// must be a string literal, not a variable.
#define WIDE(text) u"" text
// Stays a literal without a final slash, so a path can be joined on directly, as in WEB_A
// u"/riloweb/Welcome.do".
#define WEB_A u"http://" RILO_CONFIG_WEB_HOST_A
#define WEB_B u"http://" RILO_CONFIG_WEB_HOST_B

// Bytes the process holds on the heap right now.
size_t HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer replaces malloc with its own allocator, which glibc's counters do not
    // describe.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // glibc serves large blocks by mmap and counts them in hblkhd, apart from the arena's
    // uordblks. Its mmap threshold can rise once such a block is freed, so a 2 MiB buffer may be
    // counted in either field and the sum is needed.
    return info.uordblks + info.hblkhd;
#endif
}

// Uses malloc because the library or a test releases the copy with free. The size includes the
// terminator: a text of three units takes (3 + 1) * 2 = 8 bytes.
char16_t* NewWide(const std::u16string& text)
{
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// The text of a wide string the library handed out; null stands for the empty text.
std::u16string Text(const char16_t* value)
{
    // Null and an empty array give the same result here, so a test that insists on null has to
    // compare the pointer itself.
    return value != nullptr ? std::u16string(value) : std::u16string();
}

// Releases the nine strings one by one; free accepts null, so a cleared or partly filled record is
// fine.
void FreeRecord(TConfig_IMS_WEB& record)
{
    for (char16_t* field : {record.Code, record.ImsHost, record.WelcomeUrl, record.AccountUrl, record.TelbookUrl,
             record.CardUrl, record.RegisterUrl, record.RegisterEndPath, record.OrderUrl})
        std::free(field);
    // Resetting the fields leaves no dangling pointers, and a second call does nothing.
    record = TConfig_IMS_WEB{};
}

// Overwrites the fields without freeing them, so the record passed in must not own strings yet.
void FillRecord(TConfig_IMS_WEB& record)
{
    // The values are positional and must follow the declared field order. Each field gets its own
    // allocation because the fields are freed separately.
    record = TConfig_IMS_WEB{NewWide(u"old code"), NewWide(u"old ims"), NewWide(u"old welcome"),
        NewWide(u"old account"), NewWide(u"old telbook"), NewWide(u"old card"), NewWide(u"old register"),
        NewWide(u"old end"), NewWide(u"old order")};
}

// Names of the defined, globally visible symbols in an ELF file's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& fileName)
{
    // A file that cannot be opened yields an empty image, which the size check below turns into an
    // empty set; the comparison in the export test then fails.
    std::ifstream file(fileName, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    // Structures are copied out of the byte buffer rather than read through a cast pointer, which
    // avoids alignment and aliasing trouble.
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](size_t index) {
        Elf64_Shdr entry;
        // The step between section headers is the entry size stated in the file header, not
        // sizeof(Elf64_Shdr).
        std::memcpy(&entry, image.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link holds the section index of the string table with its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports, and local ones cannot be found by dlsym. The reserved
            // null entry at index 0 is undefined too, so it drops out here. Weak symbols count,
            // since they are exported like global ones.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT)
                continue;
            // st_name is a byte offset into the string table, where the name runs up to its null
            // byte.
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// Loads the library the way any foreign caller does: dlopen and dlsym by name.
class ConfigLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the library's function references at load time, so a missing one fails
        // here and not in the middle of a test. RTLD_LOCAL keeps its names out of the global
        // scope, so they are reached through this handle.
        handle = dlopen(RILO_CONFIG_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // dlsym returns an untyped address, so the compiler cannot check that the pointer type
        // agrees with the exported function.
        getConfig = reinterpret_cast<TGetConfigProc>(dlsym(handle, "GetConfig"));
        getIms = reinterpret_cast<TGetIMSProc>(dlsym(handle, "GetIMS"));
        getProxy = reinterpret_cast<TGetProxyProc>(dlsym(handle, "GetProxy"));
        getPublicConfig = reinterpret_cast<TGetPublicConfigProc>(dlsym(handle, "GetPublicConfig"));
        getSipTunnalServer = reinterpret_cast<TGetSipTunnalServerProc>(dlsym(handle, "GetSipTunnalServer"));
        ASSERT_NE(getConfig, nullptr);
        ASSERT_NE(getIms, nullptr);
        ASSERT_NE(getProxy, nullptr);
        ASSERT_NE(getPublicConfig, nullptr);
        ASSERT_NE(getSipTunnalServer, nullptr);
    }

    void TearDown() override
    {
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the handle can
        // be null here. The function pointers must not be used after dlclose.
        if (handle != nullptr)
            dlclose(handle);
    }

    // Starts from null, so there is no old value to free, and returns a copy that outlives the
    // library's string. A group without a host gives the empty text.
    std::u16string Ims(int32_t group)
    {
        char16_t* host = nullptr;
        getIms(&host, group);
        const std::u16string text = Text(host);
        std::free(host);
        return text;
    }

    std::u16string Proxy(int32_t area, int32_t kind)
    {
        // With an old value in place, a call that left the variable alone would return "stale
        // host" and fail the comparison, even where an empty result is expected.
        char16_t* host = NewWide(u"stale host");
        getProxy(&host, area, kind);
        const std::u16string text = Text(host);
        std::free(host);
        return text;
    }

    void* handle = nullptr;
    TGetConfigProc getConfig = nullptr;
    TGetIMSProc getIms = nullptr;
    TGetProxyProc getProxy = nullptr;
    TGetPublicConfigProc getPublicConfig = nullptr;
    TGetSipTunnalServerProc getSipTunnalServer = nullptr;
};

TEST(ConfigLibraryExports, ExportsExactlyTheFiveLookups)
{
    const std::set<std::string> expected = {"GetConfig", "GetIMS", "GetProxy", "GetPublicConfig", "GetSipTunnalServer"};
    // Comparing whole sets catches an extra symbol, such as a helper that became visible, as well
    // as a missing one.
    EXPECT_EQ(DefinedDynamicSymbols(RILO_CONFIG_LIBRARY_FILE), expected);
}

TEST(ConfigLibraryExports, LivesUnderTheProgramFolderWithoutLibPrefix)
{
    const std::string file = RILO_CONFIG_LIBRARY_FILE;
    // The leading slash makes the match begin at a folder boundary, and a "lib" prefix on the file
    // name would break it.
    const std::string tail = "/" RILO_CONFIG_LIBRARY_PATH;
    // Must be fatal: with a shorter file name the unsigned subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
}

// One known group with its expected answers; web is the scheme and host without a final slash.
struct GroupCase {
    int32_t group;
    std::u16string code;
    std::u16string imsHost;
    std::u16string web;
};

TEST_F(ConfigLibraryTest, GetConfigFillsEveryFieldOfAKnownGroup)
{
    const GroupCase cases[] = {
        {1, u"001", WIDE(RILO_CONFIG_IMS_HOST_1), WEB_A},
        {2, u"002", WIDE(RILO_CONFIG_IMS_HOST_2), WEB_A},
        {11, u"011", WIDE(RILO_CONFIG_IMS_HOST_11), WEB_B},
        {12, u"012", WIDE(RILO_CONFIG_IMS_HOST_12), WEB_B},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.group);
        TConfig_IMS_WEB record;
        FillRecord(record);
        getConfig(&record, c.group);
        EXPECT_EQ(Text(record.Code), c.code);
        EXPECT_EQ(Text(record.ImsHost), c.imsHost);
        EXPECT_EQ(Text(record.WelcomeUrl), c.web + u"/riloweb/Welcome.do");
        EXPECT_EQ(Text(record.AccountUrl), c.web + u"/Binding/login.html?command=binding&password=");
        EXPECT_EQ(Text(record.TelbookUrl), c.web + u"/Telephone/login.html?command=telbook&riloid=");
        EXPECT_EQ(Text(record.CardUrl), c.web + u"/CardWeb/index.do?riloid=");
        EXPECT_EQ(Text(record.RegisterUrl), c.web + u"/riloweb/NewRegister.do");
        EXPECT_EQ(Text(record.RegisterEndPath), u"/riloweb/register/End.jsp");
        const std::u16string order = Text(record.OrderUrl);
        // Pins just the server part of the order address. Including the slash proves that the host
        // ends there, so a longer host with the same beginning would not pass.
        EXPECT_EQ(order.substr(0, c.web.size() + 1), c.web + u"/");
        FreeRecord(record);
    }
}

TEST_F(ConfigLibraryTest, GroupsOfOneWebServerDifferOnlyInCodeAndImsHost)
{
    // Collects the fields that should depend on the web server alone, leaving out Code and
    // ImsHost. The texts are copied before FreeRecord releases the arrays.
    auto addresses = [&](int32_t group) {
        TConfig_IMS_WEB record{};
        getConfig(&record, group);
        std::vector<std::u16string> fields = {Text(record.WelcomeUrl), Text(record.AccountUrl),
            Text(record.TelbookUrl), Text(record.CardUrl), Text(record.RegisterUrl), Text(record.RegisterEndPath),
            Text(record.OrderUrl)};
        FreeRecord(record);
        return fields;
    };
    EXPECT_EQ(addresses(1), addresses(2));
    EXPECT_EQ(addresses(11), addresses(12));
    EXPECT_NE(addresses(1), addresses(11));
    EXPECT_NE(Ims(1), Ims(2));
    EXPECT_NE(Ims(11), Ims(12));
}

TEST_F(ConfigLibraryTest, GetConfigClearsTheRecordForAnyOtherGroup)
{
    // Takes neighbours of the known groups, the limits of the type, and 21, which GetProxy accepts
    // as a region but which is no group.
    for (const int32_t group : {0, 3, 10, 13, -1, 21, 101, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(group);
        TConfig_IMS_WEB record;
        FillRecord(record);
        getConfig(&record, group);
        EXPECT_EQ(Text(record.Code), u"0");
        for (const char16_t* field : {record.ImsHost, record.WelcomeUrl, record.AccountUrl, record.TelbookUrl,
                 record.CardUrl, record.RegisterUrl, record.RegisterEndPath, record.OrderUrl})
            EXPECT_EQ(field, nullptr);
        FreeRecord(record);
    }
}

TEST_F(ConfigLibraryTest, GetImsGivesTheGroupsHostAndClearsOtherwise)
{
    EXPECT_EQ(Ims(1), WIDE(RILO_CONFIG_IMS_HOST_1));
    EXPECT_EQ(Ims(2), WIDE(RILO_CONFIG_IMS_HOST_2));
    EXPECT_EQ(Ims(11), WIDE(RILO_CONFIG_IMS_HOST_11));
    EXPECT_EQ(Ims(12), WIDE(RILO_CONFIG_IMS_HOST_12));

    char16_t* host = NewWide(u"ims.example");
    getIms(&host, 3);
    EXPECT_EQ(host, nullptr);
    // Does nothing when the expectation holds; otherwise it releases what was left in the
    // variable.
    std::free(host);
}

// The second argument selects the list in which the area is looked up: groups for kind 1, regions
// for kind 2.
TEST_F(ConfigLibraryTest, GetProxyServesGroupsForKindOneAndRegionsForKindTwo)
{
    const std::set<int32_t> groups = {1, 2, 11, 12};
    const std::set<int32_t> regions = {1, 2, 11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34, 35, 36, 37, 41, 42, 43,
        44, 45, 46, 50, 51, 52, 53, 54, 61, 62, 63, 64, 65, 71, 81, 91, 99};
    const std::u16string proxy = WIDE(RILO_CONFIG_SIP_PROXY_HOST);
    // The range covers the listed numbers, the gaps between them and some values beyond both ends.
    for (int32_t area = -2; area <= 120; ++area) {
        SCOPED_TRACE(area);
        EXPECT_EQ(Proxy(area, 1), groups.count(area) ? proxy : u"");
        EXPECT_EQ(Proxy(area, 2), regions.count(area) ? proxy : u"");
        for (const int32_t kind : {0, 3, -1})
            EXPECT_EQ(Proxy(area, kind), u"");
    }
    // 13 is a region but not a group, so the answer changes with the kind; 82 is in neither list.
    EXPECT_EQ(Proxy(13, 1), u"");
    EXPECT_EQ(Proxy(13, 2), proxy);
    EXPECT_EQ(Proxy(82, 2), u"");
}

TEST_F(ConfigLibraryTest, GetPublicConfigGivesThePublicPagesAndAnEmptyReserve)
{
    // Reserved starts with a text too, so the null expected below shows that the call cleared it.
    TPublicConfig record{NewWide(u"a"), NewWide(u"b"), NewWide(u"c"), NewWide(u"d"), NewWide(u"e")};
    getPublicConfig(&record);
    EXPECT_EQ(Text(record.WelcomeUrl), WEB_A u"/riloweb/Welcome.do");
    EXPECT_EQ(Text(record.RegisterUrl), WEB_A u"/riloweb/NewRegister.do");
    EXPECT_EQ(Text(record.RegisterEndPath), u"/riloweb/register/End.jsp");
    EXPECT_EQ(Text(record.HelpUrl), u"http://" RILO_CONFIG_MAIN_SITE_HOST u"/HelpForRilo.html");
    EXPECT_EQ(record.Reserved, nullptr);
    for (char16_t* field : {record.WelcomeUrl, record.RegisterUrl, record.RegisterEndPath, record.HelpUrl})
        std::free(field);
}

TEST_F(ConfigLibraryTest, GetSipTunnalServerGivesTheTunnelHost)
{
    char16_t* host = nullptr;
    getSipTunnalServer(&host);
    EXPECT_EQ(Text(host), WIDE(RILO_CONFIG_SIP_TUNNEL_HOST));
    std::free(host);
}

// Each export frees the variable's old value before it stores a new one; a leak here would
// pile up with every lookup of the client.
TEST_F(ConfigLibraryTest, EveryExportFreesTheOldValueItReplaces)
{
    // 2^20 units of two bytes make 2 MiB, far more than the other allocations around a call, so a
    // leaked buffer stands out.
    const std::u16string big(1 << 20, u'x');
    struct Call {
        const char* name;
        // Takes over the buffer in the variable and leaves there a value, possibly null, that the
        // caller frees.
        std::function<void(char16_t**)> run;
    };
    const Call calls[] = {
        {"GetIMS known group", [&](char16_t** v) { getIms(v, 1); }},
        {"GetIMS other group", [&](char16_t** v) { getIms(v, 3); }},
        {"GetProxy served", [&](char16_t** v) { getProxy(v, 13, 2); }},
        {"GetProxy not served", [&](char16_t** v) { getProxy(v, 82, 2); }},
        {"GetSipTunnalServer", [&](char16_t** v) { getSipTunnalServer(v); }},
        {"GetConfig field", [&](char16_t** v) {
             TConfig_IMS_WEB record{};
             // Passes the big buffer in as an old field value; group 3 is unknown, so the call has
             // to free it while clearing the record.
             record.CardUrl = *v;
             getConfig(&record, 3);
             *v = record.Code;
             // The code string now belongs to the caller, so it is detached before FreeRecord
             // could free it as well.
             record.Code = nullptr;
             FreeRecord(record);
         }},
        {"GetPublicConfig field", [&](char16_t** v) {
             TPublicConfig record{};
             record.Reserved = *v;
             getPublicConfig(&record);
             *v = record.Reserved;
             // Reserved is left out because its value was just handed back through the variable.
             for (char16_t* field : {record.WelcomeUrl, record.RegisterUrl, record.RegisterEndPath, record.HelpUrl})
                 std::free(field);
         }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        char16_t* value = NewWide(big);
        const size_t before = HeapBytesInUse();
        call.run(&value);
        const size_t after = HeapBytesInUse();
        // Heap use must fall by more than 2,097,152 - 4,096 = 2,093,056 bytes; the 4,096 leave
        // room for the new value and small allocations. Adding before subtracting keeps the
        // unsigned sum from wrapping.
        EXPECT_LT(after + big.size() * sizeof(char16_t) - 4096, before);
        std::free(value);
    }
}

TEST_F(ConfigLibraryTest, ResultsAreFreshCopiesTheCallerOwns)
{
    char16_t* first = nullptr;
    char16_t* second = nullptr;
    getSipTunnalServer(&first);
    getSipTunnalServer(&second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both strings are still allocated, so equal addresses would mean shared storage.
    EXPECT_NE(first, second);
    // Writing needs a writable array, and the third lookup would show the '#' if the library
    // handed out its own buffer.
    first[0] = u'#';
    char16_t* third = nullptr;
    getSipTunnalServer(&third);
    EXPECT_EQ(Text(third), WIDE(RILO_CONFIG_SIP_TUNNEL_HOST));
    for (char16_t* value : {first, second, third})
        std::free(value);
}

TEST_F(ConfigLibraryTest, NullArgumentsAreIgnored)
{
    // Group 1 is known, so the call cannot get by merely because the group has no entry.
    getConfig(nullptr, 1);
    getIms(nullptr, 1);
    getProxy(nullptr, 1, 1);
    getPublicConfig(nullptr);
    getSipTunnalServer(nullptr);
    EXPECT_EQ(Ims(1), WIDE(RILO_CONFIG_IMS_HOST_1));
}

} // namespace
