// Finding and loading the Oracle client library: the paths built from the configuration and the
// registry, one load per process counted per logon object, and libraries that are missing or
// lack an entry point that the layer calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/inifile.h"
#include "platform/registry.h"
#include "server/drivers/oci7.h"
#include "server/drivers/oci8.h"
#include "tests/server/support/recoci_control.h"
#include "tests/server/support/testprocess.h"
#include "tests/support/gmtest.h"
#include "tests/support/tempdir.h"

namespace {

// Each test gets a registry file in its own temporary directory, installed in SetUp and detached
// in TearDown, so homes registered by one test are not seen by the next; process supplies the
// configuration and the log, and console the captured output.
class OCILibrary : public ::testing::Test {
protected:
    void SetUp() override { plat::SetRegistryFile(registryDir.File("registry.ini")); }
    void TearDown() override { plat::SetRegistryFile(""); }

    // Writes ORACLE_HOME under the given registry key; the home-walk test relies on each key under
    // SOFTWARE\Oracle counting as a separate home.
    void SetRegistryHome(const char* key, const std::string& home) {
        plat::IniWriteString(plat::RegistryFile().c_str(), key, "ORACLE_HOME", home.c_str());
    }
    // Path7 and Path8 return whatever the path functions leave in the string; an empty result
    // means no client library was found, as the no-home test shows.
    static std::string Path7() {
        std::string path;
        GetOCI7LibraryPath(path);
        return path;
    }
    static std::string Path8() {
        std::string path;
        GetOCI8LibraryPath(path);
        return path;
    }
    // Matches by substring against every logged entry, so a check needs only the part of the line
    // it cares about.
    bool LogHas(const std::string& part) const {
        for (const std::string& entry : process.LogEntries()) {
            if (gmtest::Holds(entry, part)) return true;
        }
        return false;
    }

    gmtest::TestDBProcess process;
    gmtest::ConsoleCapture console;
    gmtest::TempDir registryDir;
};

TEST_F(OCILibrary, ConfiguredPathsWinAndClientLibraryIsForOCI8Only) {
    const struct {
        const char* clientLibrary;
        const char* home;
        const char* path7;
        const char* path8;
    } cases[] = {
        {"D:\\oci\\custom.dll", "C:\\ora", "C:\\ora\\bin\\oci.dll", "D:\\oci\\custom.dll"},
        {"", "C:\\ora", "C:\\ora\\bin\\oci.dll", "C:\\ora\\bin\\oci.dll"},
        {"", "C:\\ora\\", "C:\\ora\\bin\\oci.dll", "C:\\ora\\bin\\oci.dll"},
        {"D:\\oci\\custom.dll", "", "", "D:\\oci\\custom.dll"},
    };
    // Each case sets both values, so nothing carries over. ClientLibrary changes only the OCI 8
    // path: in the last case it is set with no home, and OCI 7 still gets an empty path. The third
    // case shows that a home ending in a backslash gives the same C:\ora\bin\oci.dll as one
    // without.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clientLibrary) + " | " + c.home);
        process.SetIni("Oracle", "ClientLibrary", c.clientLibrary);
        process.SetIni("Oracle", "ORACLE_HOME", c.home);
        EXPECT_EQ(Path7(), c.path7);
        EXPECT_EQ(Path8(), c.path8);
    }
}

TEST_F(OCILibrary, RegisteredHomeGivesTheLastVersionedClientAsBareName) {
    gmtest::OracleHome home;
    // Of these four files only oraNT8.dll is returned, as a bare name without the home's
    // directory; oracle.txt shows that other files in bin are passed over.
    for (const char* name : {"ora73.dll", "oraNT8.dll", "ora9x.dll", "oracle.txt"}) {
        gmtest::WriteFileText(home.Path() + "/bin/" + name, "");
    }
    SetRegistryHome("SOFTWARE\\Oracle", home.Path());
    EXPECT_EQ(Path7(), "oraNT8.dll");
    EXPECT_EQ(Path8(), "");  // OCI 8 never searches the registered home's bin directory

    gmtest::OracleHome unversioned;
    gmtest::WriteFileText(unversioned.Path() + "/bin/ora9x.dll", "");
    gmtest::WriteFileText(unversioned.Path() + "/bin/ora0.dll", "");
    SetRegistryHome("SOFTWARE\\Oracle", unversioned.Path());
    // A bin holding only ora9x.dll and ora0.dll yields an empty path, so neither name qualifies.
    EXPECT_EQ(Path7(), "");
}

TEST_F(OCILibrary, HomeWalkStopsAtTheFirstHomeWhoseClientExists) {
    gmtest::OracleHome empty, withClient, lower;
    withClient.Client("oci.dll");
    lower.Client("oci.dll");
    SetRegistryHome("SOFTWARE\\Oracle\\HOME9", empty.Path());
    SetRegistryHome("SOFTWARE\\Oracle\\HOME5", withClient.Path());
    SetRegistryHome("SOFTWARE\\Oracle\\HOME2", lower.Path());
    // HOME9 has no client and HOME2's is never reached, so the walk takes HOME5 before HOME2 and
    // returns the full path, the same for both layers.
    const std::string expected = withClient.Path() + "\\bin\\oci.dll";
    EXPECT_EQ(Path7(), expected);
    EXPECT_EQ(Path8(), expected);

    // None exists: the last one tried.
    plat::IniWriteString(plat::RegistryFile().c_str(), "SOFTWARE\\Oracle\\HOME5", "ORACLE_HOME",
                         nullptr);
    // Clearing HOME5 and HOME2 matters: if either still held its home, its oci.dll would be found
    // instead of the nonexistent HOME0 path.
    plat::IniWriteString(plat::RegistryFile().c_str(), "SOFTWARE\\Oracle\\HOME2", "ORACLE_HOME",
                         nullptr);
    SetRegistryHome("SOFTWARE\\Oracle\\HOME0", "/no/such/home");
    // The home is joined with \bin\oci.dll as written, even though the home uses forward slashes.
    EXPECT_EQ(Path7(), "/no/such/home\\bin\\oci.dll");
}

TEST_F(OCILibrary, NoHomeAnywhereFailsWithTheCouldNotLoadLine) {
    EXPECT_EQ(Path7(), "");
    // Constructing the logon object triggers the load; with no path the failure line shows empty
    // brackets and no module is kept.
    tOCI7 oci;
    EXPECT_FALSE(oci.IsLibraryLoaded());
    EXPECT_TRUE(LogHas("Connection [ORACLE] could not load database (OCI7) client library []"));
    EXPECT_FALSE(OCI7LibraryState().holdsModule);
    EXPECT_FALSE(LoadOCI8Library());
    EXPECT_TRUE(LogHas("Connection [ORACLE] could not load database (OCI8) client library []"));
}

TEST_F(OCILibrary, ObjectsShareOneLoadAndTheLastOneFreesIt) {
    gmtest::RecOciControl rec;
    gmtest::OracleHome home, other;
    home.Client("oci.dll");
    other.Client("oci.dll");
    process.SetIni("Oracle", "ORACLE_HOME", home.Path().c_str());
    const std::string line = "[INFO] Connection [ORACLE] using (OCI7) client library [" +
                             home.Path() + "\\bin\\oci.dll]";

    auto first = std::make_unique<tOCI7>();
    auto second = std::make_unique<tOCI7>();
    EXPECT_TRUE(first->IsLibraryLoaded() && second->IsLibraryLoaded());
    EXPECT_EQ(OCI7LibraryState().refCount, 2);
    const std::string text = console.Get();
    EXPECT_EQ(text.find(line), text.rfind(line));  // printed once
    EXPECT_TRUE(gmtest::Holds(text, line));
    // Each object still calls opinit once, though the library is loaded and announced only once.
    EXPECT_EQ(rec.Calls(), "opinit(1)=0\nopinit(1)=0\n");

    // Destroying an object only lowers the count; the library stays loaded until the last object
    // is gone, and the module is released then too.
    first.reset();
    EXPECT_TRUE(OCI7LibraryState().loaded);
    EXPECT_EQ(OCI7LibraryState().refCount, 1);
    second.reset();
    EXPECT_FALSE(OCI7LibraryState().loaded);
    EXPECT_FALSE(OCI7LibraryState().holdsModule);
    EXPECT_EQ(OCI7LibraryState().refCount, 0);

    // Loading again reads the configuration again.
    process.SetIni("Oracle", "ORACLE_HOME", other.Path().c_str());
    // A fresh load after the count reached zero reads ORACLE_HOME again, so it picks up other's
    // client instead of home's.
    tOCI7 third;
    EXPECT_TRUE(third.IsLibraryLoaded());
    EXPECT_TRUE(gmtest::Holds(console.Get(), other.Path() + "\\bin\\oci.dll]"));
}

TEST_F(OCILibrary, LibraryWithoutOpinitIsRefusedAndReleased) {
    gmtest::OracleHome home;
    home.Client("oci.dll", GM_RECOCI_NOOPINIT_PATH);
    process.SetIni("Oracle", "ORACLE_HOME", home.Path().c_str());
    tOCI7 oci;
    EXPECT_FALSE(oci.IsLibraryLoaded());
    EXPECT_TRUE(LogHas("[ERROR] Invalid client library [" + home.Path() +
                       "\\bin\\oci.dll] (OCI7) used in [ORACLE] connection."));
    EXPECT_FALSE(OCI7LibraryState().holdsModule);
    // The entry table is left with olog null along with the released module, so no pointer into
    // the refused library remains.
    EXPECT_EQ(OCI7Entries().olog, nullptr);

    // An object whose load was refused still answers calls: Logon fails with a log line, and a
    // statement it creates cannot open.
    EXPECT_FALSE(oci.Logon("PROD", "scott", "tiger"));
    EXPECT_TRUE(LogHas("Oracle OCI not loaded!"));
    std::unique_ptr<tOCIStmt> stmt(oci.NewStmt());
    EXPECT_FALSE(stmt->Open());
}

TEST_F(OCILibrary, LibraryLackingAnEntryPointTheLayerCallsIsRefusedOnBothLayers) {
    // Both layers call their procedure describe, which this variant lacks.
    gmtest::OracleHome home;
    home.Client("oci.dll", GM_RECOCI_NODESCRIBE_PATH);
    process.SetIni("Oracle", "ORACLE_HOME", home.Path().c_str());
    // holdsModule is read by the caller before the lambda runs, so each call checks the state
    // right after that object's own load attempt.
    const auto expectRefused = [&](const tOCI& oci, const char* label, bool holdsModule) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(oci.IsLibraryLoaded());
        EXPECT_TRUE(LogHas("[ERROR] Invalid client library [" + home.Path() + "\\bin\\oci.dll] (" +
                           label + ") used in [ORACLE] connection."));
        EXPECT_FALSE(holdsModule);
    };
    tOCI7 oci7;
    expectRefused(oci7, "OCI7", OCI7LibraryState().holdsModule);
    EXPECT_EQ(OCI7Entries().olog, nullptr);
    tOCI8 oci8;
    expectRefused(oci8, "OCI8", OCI8LibraryState().holdsModule);
    // OCI 8 refuses the library too and leaves OCILogon null, so its Logon fails.
    EXPECT_EQ(OCI8Entries().OCILogon, nullptr);
    EXPECT_FALSE(oci8.Logon("PROD", "scott", "tiger"));
}

TEST_F(OCILibrary, ObjectWhoseLoadFailedNeverUnloadsAnothers) {
    gmtest::RecOciControl rec;
    auto failed = std::make_unique<tOCI7>();  // no home configured yet
    ASSERT_FALSE(failed->IsLibraryLoaded());

    gmtest::OracleHome home;
    home.Client("oci.dll");
    process.SetIni("Oracle", "ORACLE_HOME", home.Path().c_str());
    tOCI7 loaded;
    ASSERT_TRUE(loaded.IsLibraryLoaded());
    // Destroying the object whose load failed must not lower the count taken by loaded; the
    // library, its count of 1 and its entries all stay.
    failed.reset();
    EXPECT_TRUE(OCI7LibraryState().loaded);
    EXPECT_EQ(OCI7LibraryState().refCount, 1);
    EXPECT_NE(OCI7Entries().olog, nullptr);
}

}  // namespace
