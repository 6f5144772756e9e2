// Informix column changes over the recording driver: the choice between the change in place and
// the rebuild, the four steps in place with their golden texts, the rebuild through <table>_BKP,
// its backup guard, and a record count that fails before anything changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/drivers/informix.h"
#include "tests/server/support/informixconn.h"
#include "tests/server/support/odbcdialect.h"
#include "tests/server/support/recodbc_fixture.h"

namespace {

using gmtest::ActionSpec;
using gmtest::Lines;

// Every alter starts with this probe. The highest record number sets how many 4096-wide blocks the
// copies and updates run in, and 0 leaves only the rows at or below zero.
constexpr const char* kCount = "SELECT MAX(R_E_C_N_O_) FROM infx.T1";
// A row back from the catalogue means T1_BKP already exists; the name and owner are in lower case
// to match systables.
constexpr const char* kBackupProbe =
    "select tabname from systables where tabname = 't1_bkp' and owner = 'infx'";
// The table and backup row counts serve two purposes: before the rebuild they decide whether an
// old backup may be dropped, and after the copy they decide whether T1 may be dropped.
constexpr const char* kRows = "SELECT COUNT(*) AS TOTAL FROM infx.T1";
constexpr const char* kBackupRows = "SELECT COUNT(*) AS TOTAL FROM infx.T1_BKP";
constexpr u16 kAdd = tActionField::kAdd;
constexpr u16 kDrop = tActionField::kDrop;
constexpr u16 kType = tActionField::kTypeChange;
constexpr u16 kLength = tActionField::kLengthChange;
constexpr u16 kDecimals = tActionField::kDecimalsChange;

// Expected DEFAULT literals are blank strings of the column's width, for example Blanks(8) for
// VARCHAR(8).
std::string Blanks(size_t n) { return std::string(n, ' '); }

// The statement in its two record-number blocks up to 5000.
std::vector<std::string> InBlocks(const std::string& sql) {
    // With a highest record of 5000, two blocks of 4096 are needed: 1..4096 and 4097..8192.
    return {sql + " WHERE R_E_C_N_O_ > 0 AND R_E_C_N_O_ <= 4096",
            sql + " WHERE R_E_C_N_O_ > 4096 AND R_E_C_N_O_ <= 8192"};
}

// The rows the blocks leave out.
std::string AtOrBelowZero(const std::string& sql) { return sql + " WHERE R_E_C_N_O_ <= 0"; }

// Each group of statements is flattened in order and then joined into the recorder's line format.
std::string Joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return Lines(all);
}

// Each test scripts what the recording driver answers and compares the statement log it keeps.
class InformixAlter : public gmtest::RecordedODBC {
protected:
    void SetUp() override {
        gmtest::RecordedODBC::SetUp();
        conn = gmtest::ConnectedInformix(rec, loader);
    }
    // Each call queues one answer to the MAX probe, so a test that expects the probe to run twice
    // calls this twice.
    void Count(const char* highest) { gmtest::ScriptRows(rec, kCount, {"m"}, {{highest}}); }
    // The action list is kept in the fixture because AlterTable writes working codes back into it,
    // and later calls such as AlterStructure reuse it.
    bool Alter(const std::vector<ActionSpec>& specs, u8 hasRecDel = 0) {
        actions = std::make_unique<tAutoArray<tActionField>>();
        gmtest::FillActions(*actions, specs);
        return conn->AlterTable("T1", *actions, hasRecDel);
    }

    std::unique_ptr<tInformixConnection> conn;
    std::unique_ptr<tAutoArray<tActionField>> actions;
};

// Without ForceAlterTable, only a dropped field runs as an ALTER TABLE in place, and a numeric
// length change runs nothing at all; every other change starts a rebuild.
TEST_P(InformixAlter, WithoutForceAddsTypesAndTextLengthsRebuild) {
    const struct {
        const char* name;
        ActionSpec action;
        std::string inPlace;  // "": rebuilt
    } cases[] = {
        {"an added field", {"NEW", 'C', 3, 0, 'C', 3, 0, kAdd}, ""},
        {"a type change", {"QTY", 'N', 10, 0, 'C', 10, 0, kType}, ""},
        {"a text length", {"NAME", 'C', 8, 0, 'C', 9, 0, kLength}, ""},
        {"an A length", {"CODE", 'A', 8, 0, 'A', 9, 0, kLength}, ""},
        {"a D length", {"WHEN", 'D', 8, 0, 'D', 6, 0, kLength}, ""},
        {"a dropped field",
         {"OLD", 'C', 2, 0, 'C', 2, 0, kDrop},
         "ALTER TABLE infx.T1 DROP ( OLD)"},
        {"a numeric length and decimals",
         {"QTY", 'N', 10, 0, 'N', 12, 2, kLength | kDecimals},
         "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the log and queues its own counts, so no case sees another's statements
        // or leftover answers.
        rec.ClearLog();
        Count("5");
        Count("5");  // a rebuild counts again
        Alter({c.action});
        const std::string ran = rec.Statements();
        if (c.inPlace.empty()) {
            // rfind at position 0 checks only the start of the log: a rebuild opens with two
            // counts and the backup probe.
            EXPECT_EQ(ran.rfind(Lines({kCount, kCount, kBackupProbe}), 0), 0u) << ran;
        } else if (c.inPlace == "-") {
            EXPECT_EQ(ran, Lines({kCount}));  // FLOAT has no length: nothing to run
        } else {
            EXPECT_EQ(ran, Lines({kCount, c.inPlace}));
        }
    }
}

TEST_P(InformixAlter, ForcedChangesRunInFourSteps) {
    process.SetIni("INFORMIX", "ForceAlterTable", "1");
    process.SetIni("INFORMIX", "CleanAddFields", "1");
    Count("5000");
    ASSERT_TRUE(Alter({{"PRICE", 'N', 10, 2, 'C', 20, 2, kType},
                       {"NAME", 'C', 30, 0, 'C', 8, 0, kLength},
                       {"WIDE", 'C', 5, 0, 'C', 10, 0, kLength},
                       {"WHEN", 'D', 6, 0, 'D', 8, 0, kLength},
                       {"OLD", 'C', 2, 0, 'C', 2, 0, kDrop},
                       {"NEW", 'C', 3, 0, 'C', 3, 0, kAdd}}));
    // The update rounds the old value, kept in TMPC0, to its 2 decimals before casting it. nvl
    // turns a NULL cut of NAME into 8 blanks, and CleanAddFields fills the added NEW with 3
    // blanks.
    const std::string update =
        "UPDATE infx.T1 SET PRICE = cast(round( TMPC0,2) as "
        "varchar(20)),NAME = nvl(substr(NAME,1,8), '" +
        Blanks(8) + "'),NEW = '   '";
    // Order of the in-place path: the type-changed column is renamed aside, then drops and adds go
    // into one ALTER, then the update runs per block and for rows at or below zero, then TMPC0 is
    // dropped and the lengths are modified last.
    EXPECT_EQ(std::string(rec.Statements()),
              Joined({{kCount, "RENAME COLUMN infx.T1.PRICE TO TMPC0",
                       "ALTER TABLE infx.T1 DROP ( OLD) ,  ADD ( PRICE VARCHAR(20) DEFAULT '" +
                           Blanks(20) + "' NOT NULL,NEW VARCHAR(3) DEFAULT '   ' NOT NULL)"},
                      InBlocks(update),
                      {AtOrBelowZero(update),
                       "ALTER TABLE infx.T1 DROP ( TMPC0) ,  MODIFY (NAME VARCHAR(8) DEFAULT '" +
                           Blanks(8) + "' NOT NULL,WIDE VARCHAR(10) DEFAULT '" + Blanks(10) +
                           "' NOT NULL,WHEN VARCHAR(8) DEFAULT '" + Blanks(8) + "' NOT NULL)"}}));
    // The caller's list comes back with the working codes.
    const std::vector<u16> codes = {0x0200, 0x1000, 0x0800, 0x0800, kDrop, kAdd};
    // The codes are compared action by action, in the order the actions were given.
    for (i32 i = 0; i < actions->Count(); ++i) EXPECT_EQ(actions->Get(i)->actions, codes[i]) << i;

    // On an empty table the converted column is dropped and added again, and nothing is filled.
    process.SetIni("INFORMIX", "CleanAddFields", "0");
    rec.ClearLog();
    // A NULL MAX gives no blocks, so the row count is asked next; 0 rows means nothing needs
    // converting and the column is simply replaced.
    gmtest::ScriptRows(rec, kCount, {"m"}, {{nullptr}});
    gmtest::ScriptRows(rec, kRows, {"n"}, {{"0"}});
    ASSERT_TRUE(Alter({{"PRICE", 'N', 10, 2, 'C', 20, 2, kType}}));
    EXPECT_EQ(std::string(rec.Statements()),
              Lines({kCount, kRows,
                     "ALTER TABLE infx.T1 DROP ( PRICE) ,  ADD ( PRICE VARCHAR(20) DEFAULT '" +
                         Blanks(20) + "' NOT NULL)"}));
}

// Rows inserted without R_E_C_N_O_ are numbered 0: their values are converted too.
TEST_P(InformixAlter, ConversionReachesRowsNumberedZero) {
    process.SetIni("INFORMIX", "ForceAlterTable", "1");
    gmtest::ScriptRows(rec, kCount, {"m"}, {{"0"}});
    // With a highest record of 0 but 2 rows, only the update for rows at or below zero runs, and
    // no block update is issued.
    gmtest::ScriptRows(rec, kRows, {"n"}, {{"2"}});
    ASSERT_TRUE(Alter({{"PRICE", 'N', 10, 2, 'C', 20, 2, kType}}));
    EXPECT_EQ(
        std::string(rec.Statements()),
        Lines({kCount, kRows, "RENAME COLUMN infx.T1.PRICE TO TMPC0",
               "ALTER TABLE infx.T1 ADD ( PRICE VARCHAR(20) DEFAULT '" + Blanks(20) + "' NOT NULL)",
               AtOrBelowZero("UPDATE infx.T1 SET PRICE = cast(round( TMPC0,2) as "
                             "varchar(20))"),
               "ALTER TABLE infx.T1 DROP ( TMPC0)"}));
    // A pending count of 0 means every scripted answer was read, so no expected query was skipped.
    EXPECT_EQ(rec.Pending(), 0);
}

TEST_P(InformixAlter, AFailedStepOrCountStopsAtOnce) {
    process.SetIni("INFORMIX", "ForceAlterTable", "1");
    rec.FailNext(kCount, "42S02", -206, "not found");
    EXPECT_FALSE(Alter({{"PRICE", 'N', 10, 2, 'C', 20, 2, kType}}));
    rec.FailNext(kCount, "42S02", -206, "not found");
    // AlterStructure reuses the action list that the previous Alter filled.
    EXPECT_FALSE(conn->AlterStructure("T1", *actions, 0));
    EXPECT_EQ(std::string(rec.Statements()), Lines({kCount, kCount}));  // nothing changed

    rec.ClearLog();
    Count("5");
    // The pattern ends in *, so it fails whatever RENAME COLUMN statement comes next.
    rec.FailNext("RENAME COLUMN*", "42000", -217, "no column");
    EXPECT_FALSE(Alter({{"PRICE", 'N', 10, 2, 'C', 20, 2, kType}}));
    EXPECT_EQ(std::string(rec.Statements()),
              Lines({kCount, "RENAME COLUMN infx.T1.PRICE TO TMPC0"}));
}

TEST_P(InformixAlter, RebuildCopiesThroughTheBackup) {
    // The answers follow the order of questions. The backup exists and holds 2 rows against the
    // table's 3, so it is dropped. After the copy, both counts are 3, so T1 may be dropped.
    gmtest::ScriptRows(rec, kCount, {"m"}, {{"5000"}});
    gmtest::ScriptRows(rec, kBackupProbe, {"tabname"}, {{"t1_bkp"}});
    gmtest::ScriptRows(rec, kRows, {"n"}, {{"3"}});
    gmtest::ScriptRows(rec, kBackupRows, {"n"}, {{"2"}});
    gmtest::ScriptRows(rec, kRows, {"n"}, {{"3"}});  // the copy holds every row
    gmtest::ScriptRows(rec, kBackupRows, {"n"}, {{"3"}});
    actions = std::make_unique<tAutoArray<tActionField>>();
    gmtest::FillActions(*actions, {{"PRICE", 'N', 10, 2, 'C', 5, 0, kType},
                                   {"NAME", 'C', 8, 0, 'C', 4, 0, kLength},
                                   {"CODE", 'A', 6, 0, 'A', 3, 0, kLength},
                                   {"OLD", 'C', 2, 0, 'C', 2, 0, kDrop},
                                   {"NEW", 'C', 3, 0, 'C', 3, 0, kAdd},
                                   {"MEMO", 'M', 10, 0, 'C', 2, 0, kType}});
    // hasRecDel 1 puts R_E_C_D_E_L_ into both tables and into every copy; with 0 it is absent.
    ASSERT_TRUE(conn->AlterStructure("T1", *actions, 1));
    const std::string recordColumns =
        "D_E_L_E_T_ VARCHAR(1) DEFAULT ' ' NOT NULL,R_E_C_N_O_ INTEGER DEFAULT 0 NOT "
        "NULL,R_E_C_D_E_L_ INTEGER DEFAULT 0 NOT NULL) LOCK MODE ROW";
    // The backup keeps the old layout, with OLD, no NEW and MEMO as TEXT. The copy back lists only
    // the columns both layouts share, so OLD, NEW and MEMO are left out, and it cuts NAME to 4 and
    // CODE to 3 with substr.
    EXPECT_EQ(
        gmtest::StatementsWithout(rec, {"SELECT COUNT(*)"}),
        Joined({{kCount, kBackupProbe, "DROP TABLE infx.T1_BKP",
                 "CREATE TABLE infx.T1_BKP(PRICE FLOAT DEFAULT 0.0 NOT NULL,NAME VARCHAR(8) "
                 "DEFAULT '" +
                     Blanks(8) + "' NOT NULL,CODE VARCHAR(6) DEFAULT '" + Blanks(6) +
                     "' NOT NULL,OLD VARCHAR(2) DEFAULT '  ' NOT NULL,MEMO TEXT," + recordColumns,
                 "CREATE INDEX T1_BKPIDX ON T1_BKP(R_E_C_N_O_)"},
                InBlocks("INSERT INTO T1_BKP(PRICE,NAME,CODE,OLD,MEMO,D_E_L_E_T_,R_E_C_N_O_,"
                         "R_E_C_D_E_L_) SELECT PRICE,NAME,CODE,OLD,MEMO,D_E_L_E_T_,R_E_C_N_O_,"
                         "R_E_C_D_E_L_ FROM T1"),
                {"DROP TABLE infx.T1",
                 "CREATE TABLE infx.T1(PRICE VARCHAR(5) DEFAULT '     ' NOT NULL,NAME "
                 "VARCHAR(4) DEFAULT '    ' NOT NULL,CODE VARCHAR(3) DEFAULT '   ' NOT "
                 "NULL,NEW VARCHAR(3) DEFAULT '   ' NOT "
                 "NULL,MEMO VARCHAR(2) DEFAULT '  ' NOT NULL," +
                     recordColumns},
                InBlocks("INSERT INTO T1(PRICE,NAME,CODE,D_E_L_E_T_,R_E_C_N_O_,R_E_C_D_E_L_) "
                         "SELECT PRICE,substr(NAME,1,4),substr(CODE,1,3),D_E_L_E_T_,R_E_C_N_O_,"
                         "R_E_C_D_E_L_ "
                         "FROM T1_BKP ")}));
    EXPECT_EQ(rec.Pending(), 0);
}

// A row numbered 0 lies outside the copy's blocks: the table is not dropped.
TEST_P(InformixAlter, RebuildKeepsTheTableWhenTheCopyMissesRows) {
    // A highest of 5 means one block. No probe answer is scripted, so no backup is found and none
    // is dropped.
    Count("5");
    gmtest::ScriptRows(rec, kRows, {"n"}, {{"4"}});
    gmtest::ScriptRows(rec, kBackupRows, {"n"}, {{"3"}});
    actions = std::make_unique<tAutoArray<tActionField>>();
    gmtest::FillActions(*actions, {{"NAME", 'C', 8, 0, 'C', 4, 0, kLength}});
    // The copy holds 3 of the 4 rows, because a row numbered 0 is outside the blocks. The call
    // fails with -19 before T1 is dropped.
    EXPECT_FALSE(conn->AlterStructure("T1", *actions, 0));
    EXPECT_EQ(std::string(rec.Statements()),
              Lines({kCount, kBackupProbe,
                     "CREATE TABLE infx.T1_BKP(NAME VARCHAR(8) DEFAULT '" + Blanks(8) +
                         "' NOT NULL,D_E_L_E_T_ VARCHAR(1) DEFAULT ' ' NOT NULL,R_E_C_N_O_ "
                         "INTEGER DEFAULT 0 NOT NULL) LOCK MODE ROW",
                     "CREATE INDEX T1_BKPIDX ON T1_BKP(R_E_C_N_O_)",
                     "INSERT INTO T1_BKP(NAME,D_E_L_E_T_,R_E_C_N_O_) SELECT "
                     "NAME,D_E_L_E_T_,R_E_C_N_O_ FROM T1 WHERE R_E_C_N_O_ > 0 AND R_E_C_N_O_ <= "
                     "4096",
                     kRows, kBackupRows}));  // no DROP TABLE infx.T1
    tString text;
    EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
    EXPECT_NE(std::string(text.GetText())
                  .find("Table [T1] Error - its copy [T1_BKP] holds 3 of its 4 rows"),
              std::string::npos)
        << text.GetText();
    EXPECT_EQ(rec.Pending(), 0);
}

TEST_P(InformixAlter, BackupWithMoreRowsThanTheTableIsKept) {
    Count("5");
    gmtest::ScriptRows(rec, kBackupProbe, {"tabname"}, {{"t1_bkp"}});
    // The existing backup holds 5 rows against the table's 3, so it is left alone and nothing is
    // created or copied.
    gmtest::ScriptRows(rec, "SELECT COUNT(*) AS TOTAL FROM infx.T1", {"n"}, {{"3"}});
    gmtest::ScriptRows(rec, "SELECT COUNT(*) AS TOTAL FROM infx.T1_BKP", {"n"}, {{"5"}});
    actions = std::make_unique<tAutoArray<tActionField>>();
    gmtest::FillActions(*actions, {{"OLD", 'C', 5, 0, 'C', 5, 0, kDrop}});
    EXPECT_FALSE(conn->AlterStructure("T1", *actions, 0));
    EXPECT_EQ(gmtest::StatementsWithout(rec, {"SELECT COUNT(*)"}), Lines({kCount, kBackupProbe}));
    tString text;
    EXPECT_EQ(conn->GetLastErrorInfo(text), -19);
    EXPECT_NE(std::string(text.GetText()).find("Backup table [T1_BKP] kept"), std::string::npos);
}

// Each test runs once per boolean ODBC mode, named by ODBCModeName.
INSTANTIATE_TEST_SUITE_P(Modes, InformixAlter, ::testing::Bool(), gmtest::ODBCModeName);

}  // namespace
