// The generic ODBC connection on SQLite through unixODBC and the SQLite ODBC driver (DSN
// gm_sqlite of the test harness): its configuration overrides and its query files. Each test
// works in a table of its own, dropped whatever happens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib_common/commbuffer.h"
#include "server/drivers/generic.h"
#include "server/isam/gatemill_query.h"
#include "server/tables/dbtable.h"
#include "tests/server/support/odbctargets.h"
#include "tests/server/support/testprocess.h"
#include "tests/support_db/db_env.h"

namespace {

class GenericSQLite : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT inside SetUp ends the test at once, so no table is created when the driver
        // manager cannot stay loaded.
        ASSERT_TRUE(gmtest::KeepDriverManagerLoaded());
        gmtest::DbEnv();  // the harness's ODBCINI names gm_sqlite
        // These ini values are set before the connection object exists, so any read of them during
        // construction or Connect already sees them; the first test checks that IsamConnection and
        // ReadOnly still end up off.
        process.SetIni("General", "ODBC30", "1");
        process.SetIni("ODBC", "IsamConnection", "1");
        process.SetIni("ODBC", "ReadOnly", "1");
        conn = std::make_unique<tGenericConnection>("ODBC", tString("gm_sqlite"), tString(""),
                                                    tString(""), loader);
        ASSERT_TRUE(conn->Connect()) << LastError();
        // The table takes the running test's name, for example
        // gm_QueryFileHasCharacterAndNumberFieldsAndTheRows, so no two tests share rows.
        table =
            "gm_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Dropping first keeps a table left behind by an aborted run from making the CREATE fail.
        ASSERT_TRUE(Run("DROP TABLE IF EXISTS " + table));
        ASSERT_TRUE(Run("CREATE TABLE " + table + " (CODE varchar(6), PRICE double)"));
    }
    void TearDown() override {
        // The drop runs only with a live connection; if SetUp stopped before or at Connect, there
        // is nothing to clean.
        if (conn && conn->IsConnected()) Run("DROP TABLE IF EXISTS " + table);
    }

    bool Run(const std::string& sql) {
        // Each call gets its own statement handle, released when the unique_ptr leaves the
        // function.
        std::unique_ptr<tStatement> stmt(conn->NewStatement());
        return stmt->ExecDirect(sql.c_str(), "test", 1);
    }
    std::string LastError() {
        tString text;
        conn->GetLastErrorInfo(text);
        return text.GetText();
    }
    std::unique_ptr<tQueryFile> Query(const std::string& sql) {
        tString query(sql.c_str());
        // Ownership of the returned file passes to the caller; on failure it is null and the
        // reason is in LastError().
        return std::unique_ptr<tQueryFile>(conn->GetQueryFile(reply, 1, query));
    }

    gmtest::TestDBProcess process;
    tODBCLibrary loader;
    tCommBuffer reply;
    std::unique_ptr<tGenericConnection> conn;
    std::string table;  // the test's own, named after it
};

TEST_F(GenericSQLite, TablesAndReadOnlyModeAreOffWhateverTheConfigurationSays) {
    EXPECT_FALSE(conn->IsIsamAllowed());
    EXPECT_FALSE(conn->IsReadOnly());
    // So a write runs.
    EXPECT_TRUE(Run("INSERT INTO " + table + " VALUES ('A1', 2.5)")) << LastError();
    EXPECT_TRUE(Run("UPDATE " + table + " SET PRICE = 3 WHERE CODE = 'A1'")) << LastError();
    // SQLite's driver refuses to switch escape scanning off: that is no error.
    EXPECT_TRUE(process.LogEntries().empty());
}

TEST_F(GenericSQLite, QueryFileHasCharacterAndNumberFieldsAndTheRows) {
    ASSERT_TRUE(Run("INSERT INTO " + table + " VALUES ('A1', 2.5)"));
    ASSERT_TRUE(Run("INSERT INTO " + table + " VALUES ('B22', 7)"));
    std::unique_ptr<tQueryFile> file = Query("SELECT CODE, PRICE FROM " + table + " ORDER BY CODE");
    ASSERT_NE(file, nullptr) << LastError();
    const tTableDefinition& def = *file->GetTableDef();
    ASSERT_EQ(def.GetFieldCount(), 2);
    tStatement& stmt = file->GetStatement();
    EXPECT_STREQ(def.GetField(0)->GetName(), "CODE");
    EXPECT_EQ(def.GetField(0)->GetType(), 'C');
    // The field length follows the bound column buffer, one less than bufferLength, rather than
    // the declared varchar(6).
    EXPECT_EQ(def.GetField(0)->GetLen(), stmt.GetColumns()[0].bufferLength - 1);
    EXPECT_EQ(def.GetField(1)->GetType(), 'N');
    // A double column becomes an N field of length 15 with 8 decimals.
    EXPECT_EQ(def.GetField(1)->GetLen(), 15);
    EXPECT_EQ(def.GetField(1)->GetDecimals(), 8);
    tString text;
    ASSERT_TRUE(file->GoTop());
    EXPECT_STREQ(stmt.FieldAsString(text, 0).GetText(), "A1");
    EXPECT_EQ(stmt.FieldAsDouble(1), 2.5);
    ASSERT_TRUE(file->Skip(1));
    EXPECT_STREQ(stmt.FieldAsString(text, 0).GetText(), "B22");
    EXPECT_EQ(stmt.FieldAsDouble(1), 7.0);
    // There are only two rows, so a skip past the second returns false.
    EXPECT_FALSE(file->Skip(1));
}

TEST_F(GenericSQLite, StatementWithoutColumnsGivesNoFileAndError19) {
    const std::string sql = "UPDATE " + table + " SET PRICE = 1";
    // An UPDATE yields no result columns, so GetQueryFile returns null instead of an empty file.
    EXPECT_EQ(Query(sql), nullptr);
    tString text;
    // GetLastErrorInfo returns the code and fills the text, which quotes the statement after the
    // fixed message and ends with a newline.
    EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
    EXPECT_NE(std::string(text.GetText())
                  .find(std::string("Query does not return any supported column.\nQuery : ") + sql +
                        "\n"),
              std::string::npos)
        << text.GetText();
}

TEST_F(GenericSQLite, FailedQueryLeavesTheDatabaseError) {
    EXPECT_EQ(Query("SELECT NOPE FROM " + table), nullptr);
    // The database's own message is passed through and names the unknown column.
    EXPECT_NE(LastError().find("NOPE"), std::string::npos) << LastError();
}

}  // namespace
