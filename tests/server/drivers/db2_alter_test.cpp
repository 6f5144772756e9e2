// DB2 column changes over the recording driver: in place with the REORG, the fall-back to the
// rebuild, and the rebuild through <table>_BKP as golden texts with its stops and the backup
// guard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/drivers/db2.h"
#include "tests/server/support/db2conn.h"
#include "tests/server/support/odbcdialect.h"

namespace {

using gmtest::ActionSpec;
using gmtest::FillActions;
using gmtest::Lines;

// Every in-place batch is expected to end with this REORG. Making it fail is how
// ChangesInPlaceEndInAReorg gets a false result after the ALTER has already run.
constexpr const char* kReorg = "CALL SYSPROC.ADMIN_CMD ('REORG TABLE ADMIN.T1')";
// This probe is scripted only in the backup guard test, where a row here means T1_BKP already
// exists when the rebuild starts.
constexpr const char* kBackupProbe =
    "SELECT TABNAME FROM SYSCAT.TABLES WHERE TABNAME = 'T1_BKP' AND TABSCHEMA = 'ADMIN' FOR READ "
    "ONLY";
// This is the rebuild's first question. Its answer sets how far the 4096-number copy blocks reach.
// When it fails or returns no row, the rebuild stops before dropping or renaming anything.
constexpr const char* kRecCount = "SELECT MAX(R_E_C_N_O_) FROM ADMIN.T1";

// Substring check for log, console and error texts where only part of the message is fixed.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The recording driver matches scripted answers on the exact statement text, so every query
// scripted here must be spelled as the driver builds it, double spaces included.
class DB2Alter : public gmtest::RecordedDB2 {
protected:
    // The statements that change the table, without the catalogue's questions.
    std::string Changes() { return gmtest::StatementsWithout(rec, {"SELECT ", "select "}); }
    // T1 as the rebuild finds it: its columns, the index T1_1 on CODE and the record-number
    // index T1_PK, whose name is free to be moved; the highest record number is highest.
    void ScriptRebuild(const char* highest) {
        // With 10 the copy needs one block, 0 < R_E_C_N_O_ <= 4096. With 5000 it needs two, and
        // the second ends at 8192.
        Rows(kRecCount, {"M"}, {{highest}});
        ScriptT1Columns();
        // Two, matching the two index rows scripted next.
        Rows(
            "SELECT COUNT(DISTINCT INDNAME) FROM SYSCAT.INDEXES WHERE TABNAME = 'T1' AND "
            "TABSCHEMA = 'ADMIN' FOR READ ONLY",
            {"N"}, {{"2"}});
        // T1_1 is the plain index that the rebuild drops. T1_PK holds R_E_C_N_O_ alone and is
        // renamed to T1_PK_BKP, as SetAside lists.
        Rows(
            "SELECT INDNAME,IID,REVERSE_SCANS FROM SYSCAT.INDEXES WHERE TABNAME = 'T1' AND "
            "TABSCHEMA = 'ADMIN' FOR READ ONLY",
            {"INDNAME", "IID", "REVERSE_SCANS"}, {{"T1_1", "1", "Y"}, {"T1_PK", "2", "N"}});
        Rows(
            "SELECT COLNAME FROM SYSCAT.INDEXCOLUSE  WHERE INDSCHEMA = 'ADMIN' AND INDNAME = "
            "'T1_1' ORDER BY COLSEQ FOR READ ONLY",
            {"COLNAME"}, {{"CODE"}});
        Rows(
            "SELECT COLNAME FROM SYSCAT.INDEXCOLUSE  WHERE INDSCHEMA = 'ADMIN' AND INDNAME = "
            "'T1_PK' ORDER BY COLSEQ FOR READ ONLY",
            {"COLNAME"}, {{"R_E_C_N_O_"}});
        // The T1_PK existence probe is answered with a row, which is the situation every SetAside
        // list with its RENAME INDEX is written for.
        Rows(
            "SELECT INDNAME FROM SYSCAT.INDEXES WHERE TABSCHEMA = 'ADMIN' AND INDNAME = 'T1_PK' "
            "FOR READ ONLY",
            {"INDNAME"}, {{"T1_PK"}});
    }
    // The row counts after the copy back: the backup's, then the new table's.
    void ScriptCopiedRows(const char* kept, const char* copied) {
        // Equal counts let the rebuild succeed. RebuildFailsWhenTheCopyMissesRows passes 5 against
        // 4 to make it fail with the backup kept.
        Rows("SELECT COUNT(*) AS TOTAL FROM ADMIN.T1_BKP", {"N"}, {{kept}});
        Rows("SELECT COUNT(*) AS TOTAL FROM ADMIN.T1", {"N"}, {{copied}});
    }
    // What a rebuild runs up to the new table's creation.
    static std::vector<std::string> SetAside() {
        // The order is compared exactly. The secondary index and the primary key go first, then
        // the record-number index and the table are renamed, freeing both names for the new T1.
        return {"DROP INDEX T1_1", "ALTER TABLE ADMIN.T1 DROP PRIMARY KEY",
                "RENAME INDEX T1_PK TO T1_PK_BKP", "RENAME TABLE ADMIN.T1 TO T1_BKP"};
    }
};

TEST_P(DB2Alter, ChangesInPlaceEndInAReorg) {
    auto conn = Connected();
    // Each case pairs a batch of actions with the full list of statements it runs. An empty list
    // means the call succeeds without running any statement.
    const struct {
        const char* name;
        std::vector<ActionSpec> actions;
        std::vector<std::string> changes;
    } cases[] = {
        {"a C widened",
         {{"A1", 'C', 10, 0, 'C', 20, 0, tActionField::kLengthChange}},
         {"ALTER TABLE ADMIN.T1 ALTER A1 SET DATA TYPE VARCHAR(20)", kReorg}},
        {"added and dropped columns",
         {{"B1", 'N', 12, 2, 'N', 12, 2, tActionField::kAdd},
          {"M1", 'M', 10, 0, 'M', 10, 0, tActionField::kAdd},
          {"C1", 'C', 5, 0, 'C', 5, 0, tActionField::kDrop},
          {"A1", 'C', 10, 0, 'C', 10, 0, 0}},
         {"ALTER TABLE ADMIN.T1 ADD B1 DOUBLE NOT NULL  DEFAULT 0.0 ADD M1 BLOB DROP COLUMN C1",
          kReorg}},
        {"numbers' lengths and decimals",
         {{"N1", 'N', 10, 2, 'N', 12, 2, tActionField::kLengthChange},
          {"N2", 'N', 10, 2, 'N', 10, 4, tActionField::kDecimalsChange}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so each expected list covers that case's statements alone.
        rec.ClearLog();
        tAutoArray<tActionField> actions;
        FillActions(actions, c.actions);
        // N fields are created as DOUBLE, as the CREATE texts below show, so the numbers case
        // expects no statement and no REORG for a change of length or decimals alone. A field with
        // no flag, like A1 in the second case, adds nothing to the ALTER.
        EXPECT_TRUE(conn->AlterTable("T1", actions, 0));
        // rec.Statements() also records catalogue SELECTs, so these in-place cases must run no
        // catalogue query at all.
        EXPECT_EQ(std::string(rec.Statements()), Lines(c.changes));
    }

    rec.ClearLog();
    tAutoArray<tActionField> widen;
    FillActions(widen, {{"A1", 'C', 10, 0, 'C', 20, 0, tActionField::kLengthChange}});
    // The REORG fails after the ALTER succeeded. The call reports failure while the widened column
    // remains, and Changes() lists both statements.
    rec.FailNext(kReorg, "42704", -204, "no ADMIN_CMD");
    EXPECT_FALSE(conn->AlterTable("T1", widen, 0));  // the ALTER stays
    EXPECT_EQ(Changes(),
              Lines({"ALTER TABLE ADMIN.T1 ALTER A1 SET DATA TYPE VARCHAR(20)", kReorg}));

    tAutoArray<tActionField> odd;
    FillActions(odd, {{"A1;X", 'C', 10, 0, 'C', 20, 0, tActionField::kLengthChange}});
    rec.ClearLog();
    // A field name holding a semicolon, or a table name holding a space, is refused before any
    // statement runs, so the log stays empty.
    EXPECT_FALSE(conn->AlterTable("T1", odd, 0));
    EXPECT_FALSE(conn->AlterStructure("T 1", widen, 0));
    EXPECT_EQ(std::string(rec.Statements()), "");
}

TEST_P(DB2Alter, FailedAlterIsLoggedAndRebuilds) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    FillActions(actions, {{"CODE", 'C', 10, 0, 'C', 20, 0, tActionField::kLengthChange},
                          {"PRICE", 'N', 15, 2, 'N', 15, 2, 0},
                          {"NAME", 'C', 20, 0, 'C', 20, 0, 0}});
    // The in-place ALTER fails with SQLCODE -190. That sends AlterTable to the rebuild and writes
    // the log line checked below.
    rec.FailNext("ALTER TABLE ADMIN.T1 ALTER*", "42837", -190, "cannot be altered");
    // A highest record number of 10 gives the single block 0 < R_E_C_N_O_ <= 4096, and 7 rows in
    // both tables let the count check pass.
    ScriptRebuild("10");
    ScriptCopiedRows("7", "7");
    EXPECT_TRUE(conn->AlterTable("T1", actions, 0));
    std::vector<std::string> expected = {
        "ALTER TABLE ADMIN.T1 ALTER CODE SET DATA TYPE VARCHAR(20)"};
    for (const std::string& s : SetAside()) expected.push_back(s);
    // The new table takes every field. C fields become VARCHAR with a default of as many spaces as
    // their length, N fields become DOUBLE with 0.0, and D_E_L_E_T_ and R_E_C_N_O_ from the
    // scripted columns come last.
    expected.push_back(
        "CREATE TABLE ADMIN.T1(CODE VARCHAR(20) NOT NULL  DEFAULT '" + std::string(20, ' ') +
        "',PRICE DOUBLE NOT NULL  DEFAULT 0.0,NAME VARCHAR(20) NOT NULL  DEFAULT '" +
        std::string(20, ' ') +
        "',D_E_L_E_T_ VARCHAR(1) NOT NULL  DEFAULT ' ',R_E_C_N_O_ INTEGER NOT NULL  DEFAULT 0)");
    // Fields kept unchanged are copied by name from T1_BKP.
    expected.push_back(
        "INSERT INTO T1(CODE,PRICE,NAME,D_E_L_E_T_,R_E_C_N_O_) SELECT "
        "CODE,PRICE,NAME,D_E_L_E_T_,R_E_C_N_O_ FROM T1_BKP WHERE R_E_C_N_O_ > 0 AND R_E_C_N_O_ "
        "<= 4096");
    EXPECT_EQ(Changes(), Lines(expected));
    bool logged = false;
    // The message may sit in any log entry, so all of them are scanned.
    for (const std::string& entry : process.LogEntries()) {
        logged =
            logged ||
            Contains(entry, "[DB2] AlterTable FAILED !!! Automatic Recover Using AlterStructure.");
    }
    EXPECT_TRUE(logged);
    // No scripted answer is left over, so the rebuild asked every catalogue question scripted for
    // it.
    EXPECT_EQ(rec.Pending(), 0);
}

TEST_P(DB2Alter, RebuildCopiesTheKeptColumnsInBlocks) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    // PRICE goes from N to C, CODE is shortened to 4, NOTE and NAME are kept, OLD is dropped and
    // NEW1 added. MEMO2 goes from M to C and QTY from C to N. The INSERT below shows which of
    // these the copy carries.
    FillActions(actions, {{"PRICE", 'N', 15, 2, 'C', 20, 0, tActionField::kTypeChange},
                          {"CODE", 'C', 10, 0, 'C', 4, 0, tActionField::kLengthChange},
                          {"NOTE", 'M', 10, 0, 'M', 10, 0, 0},
                          {"NAME", 'C', 20, 0, 'C', 20, 0, 0},
                          {"OLD", 'C', 5, 0, 'C', 5, 0, tActionField::kDrop},
                          {"NEW1", 'C', 3, 0, 'C', 3, 0, tActionField::kAdd},
                          {"MEMO2", 'M', 10, 0, 'C', 10, 0, tActionField::kTypeChange},
                          {"QTY", 'C', 5, 0, 'N', 10, 0, tActionField::kTypeChange}});
    // 5000 needs two blocks: 0 < R_E_C_N_O_ <= 4096 and 4096 < R_E_C_N_O_ <= 8192.
    ScriptRebuild("5000");
    ScriptCopiedRows("4321", "4321");
    EXPECT_TRUE(conn->AlterTable("T1", actions, 1));  // a type change never runs in place
    std::vector<std::string> expected = SetAside();
    // OLD is absent, while NEW1, MEMO2 and QTY are created with their new types. R_E_C_D_E_L_
    // follows R_E_C_N_O_ in this call, made with a last argument of 1, but not in the calls made
    // with 0.
    expected.push_back(
        "CREATE TABLE ADMIN.T1(PRICE VARCHAR(20) NOT NULL  DEFAULT '" + std::string(20, ' ') +
        "',CODE VARCHAR(4) NOT NULL  DEFAULT '    ',NOTE BLOB,NAME VARCHAR(20) NOT NULL  DEFAULT "
        "'" +
        std::string(20, ' ') +
        "',NEW1 VARCHAR(3) NOT NULL  DEFAULT '   ',MEMO2 VARCHAR(10) NOT NULL  DEFAULT '" +
        std::string(10, ' ') +
        "',QTY DOUBLE NOT NULL  DEFAULT 0.0,D_E_L_E_T_ VARCHAR(1) NOT NULL  DEFAULT ' ',R_E_C_N_O_ "
        "INTEGER NOT NULL  DEFAULT 0,R_E_C_D_E_L_ INTEGER NOT NULL  DEFAULT 0)");
    // Only PRICE, CODE, NOTE and NAME are copied. PRICE passes through decimal and then char(20),
    // CODE is cut with left(CODE,4), and NOTE goes through blob(). NEW1, MEMO2 and QTY keep their
    // defaults.
    const std::string insert =
        "INSERT INTO T1(PRICE,CODE,NOTE,NAME,D_E_L_E_T_,R_E_C_N_O_,R_E_C_D_E_L_) SELECT "
        "cast(decimal(PRICE,15,2) as char(20)),left(CODE,4),blob(NOTE),NAME,D_E_L_E_T_,R_E_C_N_O_,"
        "R_E_C_D_E_L_ FROM T1_BKP";
    // One INSERT runs per block, and both blocks share the same column lists.
    expected.push_back(insert + " WHERE R_E_C_N_O_ > 0 AND R_E_C_N_O_ <= 4096");
    expected.push_back(insert + " WHERE R_E_C_N_O_ > 4096 AND R_E_C_N_O_ <= 8192");
    EXPECT_EQ(Changes(), Lines(expected));
    EXPECT_EQ(rec.Pending(), 0);
}

TEST_P(DB2Alter, RebuildWithoutKeptColumnsCopiesNothing) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    // Only a drop and an add, so no existing field carries over.
    FillActions(actions, {{"OLD", 'C', 5, 0, 'C', 5, 0, tActionField::kDrop},
                          {"NEW1", 'N', 10, 0, 'N', 10, 0, tActionField::kAdd}});
    ScriptRebuild("10");
    EXPECT_TRUE(conn->AlterStructure("T1", actions, 0));
    // With nothing to copy, no INSERT runs and no row count is scripted, yet the call succeeds
    // with the warning checked below.
    EXPECT_FALSE(Contains(rec.Statements(), "INSERT"));
    EXPECT_TRUE(Contains(rec.Statements(), "CREATE TABLE ADMIN.T1(NEW1 DOUBLE"));
    EXPECT_TRUE(Contains(console->Get(),
                         "[WARNING] (tDB2Connection::AlterStructure) Structure too diferent. No "
                         "data restored from [T1_BKP]\n"))
        << console->Get();
}

// A row numbered 0 lies outside the copy's blocks: the call fails and the backup stays whole.
TEST_P(DB2Alter, RebuildFailsWhenTheCopyMissesRows) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    FillActions(actions, {{"CODE", 'C', 10, 0, 'C', 4, 0, tActionField::kLengthChange},
                          {"NAME", 'C', 20, 0, 'C', 20, 0, 0}});
    ScriptRebuild("10");
    // The backup holds 5 rows but only 4 reach the new table, so the count check fails.
    ScriptCopiedRows("5", "4");
    EXPECT_FALSE(conn->AlterStructure("T1", actions, 0));
    std::vector<std::string> expected = SetAside();
    expected.push_back(
        "CREATE TABLE ADMIN.T1(CODE VARCHAR(4) NOT NULL  DEFAULT '    ',NAME "
        "VARCHAR(20) NOT NULL  DEFAULT '" +
        std::string(20, ' ') +
        "',D_E_L_E_T_ VARCHAR(1) NOT NULL  DEFAULT ' ',R_E_C_N_O_ INTEGER NOT "
        "NULL  DEFAULT 0)");
    expected.push_back(
        "INSERT INTO T1(CODE,NAME,D_E_L_E_T_,R_E_C_N_O_) SELECT left(CODE,4),NAME,D_E_L_E_T_,"
        "R_E_C_N_O_ FROM T1_BKP WHERE R_E_C_N_O_ > 0 AND R_E_C_N_O_ <= 4096");
    EXPECT_EQ(Changes(), Lines(expected));  // nothing drops T1_BKP
    // Both counts are asked, the backup's first, before the failure is reported.
    EXPECT_TRUE(Contains(rec.Statements(), Lines({"SELECT COUNT(*) AS TOTAL FROM ADMIN.T1_BKP",
                                                  "SELECT COUNT(*) AS TOTAL FROM ADMIN.T1"})))
        << rec.Statements();
    tString text;
    // The same code, -19, comes back for this mismatch, for an unreadable record count and for a
    // kept backup.
    EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
    EXPECT_TRUE(
        Contains(text.GetText(), "Table [T1_BKP] Error - its copy [T1] holds 4 of its 5 rows"))
        << text.GetText();
    EXPECT_EQ(rec.Pending(), 0);
}

TEST_P(DB2Alter, RebuildStopsBeforeTheRenameWithoutARecordCount) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    FillActions(actions, {{"CODE", 'C', 10, 0, 'C', 4, 0, tActionField::kLengthChange}});
    // With the record count failing, no index is dropped and nothing is renamed, so Changes()
    // stays empty.
    rec.FailNext(kRecCount, "42704", -204, "ADMIN.T1 is an undefined name.");
    EXPECT_FALSE(conn->AlterStructure("T1", actions, 0));
    EXPECT_EQ(Changes(), "");
    tString text;
    EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
    EXPECT_TRUE(Contains(text.GetText(),
                         "Table [T1] Error - its highest record number cannot "
                         "be read"))
        << text.GetText();
}

TEST_P(DB2Alter, BackupWithMoreRowsThanTheTableIsKept) {
    auto conn = Connected();
    tAutoArray<tActionField> actions;
    FillActions(actions, {{"CODE", 'C', 10, 0, 'C', 4, 0, tActionField::kLengthChange}});
    // T1_BKP already exists with 5 rows, and the live table's count is set against them. With 9
    // live rows the backup is dropped, but with 3 it is kept and the call stops before any change.
    for (const char* live : {"9", "3"}) {
        SCOPED_TRACE(live);
        rec.ClearLog();
        Rows(kBackupProbe, {"TABNAME"}, {{"T1_BKP"}});
        Rows("SELECT COUNT(*) AS TOTAL FROM ADMIN.T1", {"N"}, {{live}});
        Rows("SELECT COUNT(*) AS TOTAL FROM ADMIN.T1_BKP", {"N"}, {{"5"}});
        EXPECT_FALSE(conn->AlterStructure("T1", actions, 0));  // the first: no record count
        const bool kept = std::string(live) == "3";
        // After the drop, the record count is not scripted and returns no row, so that pass still
        // stops, with the unreadable-record-number message.
        EXPECT_EQ(Changes(), kept ? "" : Lines({"drop table ADMIN.T1_BKP"}));
        tString text;
        EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
        EXPECT_TRUE(Contains(text.GetText(), kept ? "Backup table [T1_BKP] kept"
                                                  : "highest record number cannot be read"))
            << text.GetText();
    }
}

// The Bool parameter runs every test twice, once per ODBC mode, named by ODBCModeName.
INSTANTIATE_TEST_SUITE_P(Modes, DB2Alter, ::testing::Bool(), gmtest::ODBCModeName);

}  // namespace
