// The Informix statement and table file: character values padded to their column size, stored
// procedures through the call escape with their result row as outputs, and the table file's
// hooks: literals, the key cursor's columns, the bound record fetch, the index space and whole
// client filters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib_common/commbuffer.h"
#include "server/drivers/informix.h"
#include "server/tables/dbtable.h"
#include "tests/server/support/informixconn.h"
#include "tests/server/support/odbcdialect.h"
#include "tests/server/support/recodbc_fixture.h"
#include "tests/server/support/testisam.h"

namespace {

using tValues = tAutoArray<tDATAField>;

// The C field is as long as the text, with no padding, and the array takes ownership through
// release().
void AddText(tValues& values, const char* text) {
    auto f = std::make_unique<tCharField>("", 'C', static_cast<i16>(std::strlen(text)), 0);
    f->SetData(text, std::strlen(text));
    values.Add(f.release());
}

// The number goes in as the raw bytes of an f64, in an N 15,0 field.
void AddNumber(tValues& values, f64 value) {
    auto f = std::make_unique<tNumericField>("", 'N', 15, 0);
    f->SetData(&value, sizeof value);
    values.Add(f.release());
}

// The connection goes over the recorder, and its statement is cast to tODBCStatement to reach
// SPExec and the column buffers.
class InformixODBC : public gmtest::RecordedODBC {
protected:
    void SetUp() override {
        gmtest::RecordedODBC::SetUp();
        conn = gmtest::ConnectedInformix(rec, loader);
        stmt.reset(static_cast<tODBCStatement*>(conn->NewStatement()));
    }
    // Each tuple is one row that SQLProcedureColumns returns for P: name, parameter kind, SQL type
    // and size.
    void ScriptProcedure(const std::vector<std::tuple<const char*, int, int, int>>& rows) {
        gmtest::ScriptProcedureColumns(rec, "SQLProcedureColumns(,,P,)", rows);
    }
    // Used inside failure messages; it also hands back the error code through the reference.
    std::string Error(i32& code) {
        tString text;
        code = conn->GetLastErrorInfo(text);
        return text.GetText();
    }

    std::unique_ptr<tInformixConnection> conn;
    std::unique_ptr<tODBCStatement> stmt;
    tCommBuffer reply;
};

TEST_P(InformixODBC, CharacterValuesArriveBlankPadded) {
    rec.AddResult("SELECT A, N FROM T");
    rec.AddColumn("A", SQL_VARCHAR, 10, 0, SQL_NULLABLE);
    rec.AddColumn("N", SQL_DOUBLE, 15, 0, SQL_NULLABLE);
    rec.AddRow();
    rec.AddValue("abc");
    rec.AddValue("1.5");
    rec.AddRow();
    rec.AddValue(nullptr);
    rec.AddValue("2");
    ASSERT_TRUE(stmt->ExecDirect("SELECT A, N FROM T", "test", 1));
    ASSERT_TRUE(stmt->Fetch());
    // The text is padded to the column size of 10, and a NULL reads as 10 blanks.
    EXPECT_STREQ(stmt->FieldAsPChar(0), "abc       ");
    EXPECT_EQ(stmt->FieldAsDouble(1), 1.5);
    ASSERT_TRUE(stmt->Fetch());
    EXPECT_STREQ(stmt->GetColumns()[0].value.text, "          ");  // NULL
    EXPECT_FALSE(stmt->Fetch());
}

// A return value plus two inputs gives "?=" and two markers. Marker 1 is bound as an output, and
// the inputs fill markers 2 and 3 in order.
TEST_P(InformixODBC, ProcedureCallMarksEveryBoundParameterAndReadsTheResultRow) {
    ScriptProcedure({{"RETURN_VALUE", SQL_RETURN_VALUE, SQL_INTEGER, 4},
                     {"A", SQL_PARAM_INPUT, SQL_VARCHAR, 20},
                     {"B", SQL_PARAM_INPUT, SQL_DOUBLE, 8}});
    const char* call = "{  ?= call P(?,?)}";
    rec.AddResult(call);
    rec.AddColumn("TOTAL", SQL_INTEGER, 10, 0, SQL_NULLABLE);
    rec.AddColumn("NAME", SQL_VARCHAR, 5, 0, SQL_NULLABLE);
    rec.AddRow();
    rec.AddValue("7");
    rec.AddValue("ab");
    tValues inputs;
    AddText(inputs, "xy");
    AddNumber(inputs, 2.5);
    tValues outputs;
    i32 code = 0;
    ASSERT_EQ(stmt->SPExec("P", "infx.", inputs, outputs), 0) << Error(code);
    EXPECT_EQ(std::string(rec.Statements()),
              "SQLProcedureColumns(,,P,)\n{  ?= call P(?,?)} [1=OUT, 2='xy', 3=2.5]\n");
    const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
    ASSERT_EQ(got.size(), 3u);
    // The return value's marker is bound as an output; its value comes in the result row.
    EXPECT_EQ(got[0].number, 1);
    EXPECT_EQ(got[0].ioType, SQL_PARAM_OUTPUT);
    EXPECT_EQ(got[0].cType, SQL_C_CHAR);
    EXPECT_EQ(got[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(got[1].number, 2);
    // The bound size of the text input is its own length, 2, not the 20 declared for the
    // parameter.
    EXPECT_EQ(got[1].columnSize, 2u);
    EXPECT_EQ(got[2].number, 3);
    // No binding outlives the call: its parameters are reset after the row was read.
    const std::string calls = rec.Calls();
    EXPECT_NE(calls.find("SQLFetch()=0\nSQLFreeStmt(3)=0\n"), std::string::npos) << calls;
    ASSERT_EQ(outputs.Count(), 2);
    EXPECT_STREQ(outputs.Get(0)->GetName(), "TOTAL");
    EXPECT_EQ(outputs.Get(0)->GetType(), 'N');
    // The integer column comes back as an N field holding an f64; the varchar(5) column becomes a
    // C field of 5, padded with blanks.
    EXPECT_EQ(*static_cast<f64*>(outputs.Get(0)->GetData()), 7.0);
    EXPECT_STREQ(outputs.Get(1)->GetName(), "NAME");
    EXPECT_EQ(outputs.Get(1)->GetType(), 'C');
    EXPECT_EQ(outputs.Get(1)->GetLen(), 5);
    EXPECT_EQ(std::string(static_cast<const char*>(outputs.Get(1)->GetData()), 5), "ab   ");
}

// The output-only B gets no marker. The input-output A takes marker 1 with the first value, and C
// takes marker 2 with "in".
TEST_P(InformixODBC, AnInputOutputParameterIsMarkedAndBoundAtItsPlace) {
    ScriptProcedure({{"A", SQL_PARAM_INPUT_OUTPUT, SQL_VARCHAR, 20},
                     {"B", SQL_PARAM_OUTPUT, SQL_VARCHAR, 20},
                     {"C", SQL_PARAM_INPUT, SQL_VARCHAR, 20}});
    const char* call = "{ call P(?,?)}";
    rec.AddResult(call);
    rec.AddColumn("R", SQL_INTEGER, 10, 0, SQL_NULLABLE);
    tValues inputs;
    AddText(inputs, "io");
    AddText(inputs, "in");
    tValues outputs;
    i32 code = 0;
    ASSERT_EQ(stmt->SPExec("P", "", inputs, outputs), 0) << Error(code);
    const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].number, 1);
    EXPECT_EQ(got[0].ioType, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(got[1].number, 2);
    EXPECT_STREQ(got[1].text, "'in'");
    EXPECT_EQ(outputs.Count(), 0);  // no row
}

// In every case SPExec itself returns -21, while the last error keeps the detail: -19 for a
// parameter mismatch, -21 when the result's column count cannot be read.
TEST_P(InformixODBC, ProcedureCallsThatCannotRunAnswerMinus21) {
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, int, int, int>> rows;
        bool withInput;
        i32 code;
        const char* message;
    } cases[] = {
        {"a missing input",
         {{"A", SQL_PARAM_INPUT, SQL_VARCHAR, 20}, {"B", SQL_PARAM_INPUT, SQL_VARCHAR, 20}},
         true,
         -19,
         "Insufficient number of parameters."},
        {"a number for a text",
         {{"A", SQL_PARAM_INPUT, SQL_DOUBLE, 8}},
         true,
         -19,
         "Invalid parameter type."},
        {"no result set",
         {{"A", SQL_PARAM_INPUT, SQL_VARCHAR, 20}},
         true,
         -21,
         "Failed to retrieve _SQLNumResultCols"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptProcedure(c.rows);
        tValues inputs;
        // A single text input is too few for the two-input procedure and the wrong type for the
        // double one.
        if (c.withInput) AddText(inputs, "xy");
        tValues outputs;
        EXPECT_EQ(stmt->SPExec("P", "", inputs, outputs), -21);
        i32 code = 0;
        const std::string text = Error(code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(outputs.Count(), 0);
    }
}

TEST_P(InformixODBC, AFailedParameterListNamesTheInformixRoutine) {
    rec.ClearLog();
    rec.FailNext("SQLProcedureColumns(,,P,)", "HY000", 1, "no catalogue");
    tValues none;
    EXPECT_EQ(stmt->SPExec("P", "infx.", none, none), -21);
    // After a failed parameter list no statement is executed and the handle is released.
    EXPECT_EQ(stmt->GetHandle(), nullptr);
    EXPECT_EQ(rec.CountCalls("SQLExecDirect"), 0);
    i32 code = 0;
    const std::string text = Error(code);
    EXPECT_NE(text.find("( From tInformixStmt::SPExec (_SQLProcedureColumns) )"), std::string::npos)
        << text;
}

TEST_P(InformixODBC, TableFileFetchesByMarkerAndSelectsTheKeyFields) {
    // The last item of this ini entry shows up as the IN clause of the created index.
    process.SetIni("INFORMIX", "CLIENTES_def", "1,2,dbs,idx1");
    tInformixISAMFile file(conn.get(), gmtest::ClientesDefinition(), reply, 1);
    file.GoTo(12, false);
    ASSERT_EQ(file.SetOrder(1), 0);
    file.GoTop();
    ASSERT_TRUE(file.CreateIndex("CLIENTES_3", "CIDADE"));
    const std::string ran = rec.Statements();
    // The record fetch comes first and binds 12 to a marker rather than writing it into the text.
    EXPECT_EQ(ran.rfind("SELECT * FROM infx.CLIENTES TBL WHERE TBL.R_E_C_N_O_ = ? [1='12']\n", 0),
              0u)
        << ran;
    // Under order 1, GoTop selects the record number and the key fields, not *.
    EXPECT_NE(ran.find("SELECT R_E_C_N_O_ ,NOME ,CIDADE FROM infx.CLIENTES"), std::string::npos)
        << ran;
    EXPECT_NE(ran.find("CLIENTES_3 ON infx.CLIENTES"), std::string::npos) << ran;
    EXPECT_NE(ran.find(" IN idx1\n"), std::string::npos) << ran;
}

INSTANTIATE_TEST_SUITE_P(Modes, InformixODBC, ::testing::Bool(), gmtest::ODBCModeName);

// NAME C 10, NOTE M, VALOR N 12,2, DT D 8, OK L 1, R_E_C_N_O_, D_E_L_E_T_.
std::shared_ptr<tTableDefinitionShared> FilteredDefinition() {
    // The fields cover every type that EMPTY maps differently: C, M, N, D and L.
    auto def = std::make_shared<tTableDefinitionShared>("FILTRADA", "PRODUCAO");
    def->AddField("NAME", 'C', 10, 0, true, true);
    def->AddField("NOTE", 'M', 10, 0, true, true);
    def->AddField("VALOR", 'N', 12, 2, true, true);
    def->AddField("DT", 'D', 8, 0, true, true);
    def->AddField("OK", 'L', 1, 0, true, true);
    def->AddField("R_E_C_N_O_", 'N', 15, 0, false, true);
    def->AddField("D_E_L_E_T_", 'C', 1, 0, true, true);
    return def;
}

class InformixFilter : public ::testing::Test, public gmtest::IsamTestBed {
protected:
    // The base classes are built before members, so the test bed's connection, reply and session
    // already exist when the file is constructed.
    InformixFilter() : file(&conn, FilteredDefinition(), reply, session.threadId) {}
    tInformixISAMFile file;
};

// A single quote inside a double-quoted literal becomes a double quote. %SST without a length
// takes the rest of the field: for start 5 of 10 that is 6 characters. A start past the field, a
// memo's EMPTY, and ROUND and CHR fall back.
TEST_F(InformixFilter, WholeFiltersUseTheDialectsForms) {
    const struct {
        const char* filter;
        std::string sql;
    } cases[] = {
        {"NAME *EQ \"O'Brien\"", "NAME = 'O\"Brien'"},
        {"NAME *CT 'ab'", " MSCHARINDEX('ab',NAME,1)>0 "},
        {"%SST(NAME 2 3) *EQ 'abc'", " SUBSTR(NAME,2,3) = 'abc'"},
        {"%SST(NAME 5) *EQ 'ab'", " SUBSTR(NAME,5,6) = 'ab'"},  // the rest of the field
        {"%SST(NAME 11) *EQ 'ab'", "(fallback)"},
        {"len(NAME) *EQ 1", "LENGTH(NAME) = 1"},
        {"TRIM(NAME) *EQ 'x'", "TRIM(NAME) = 'x'"},
        {"UPPER(NAME) *EQ 'X'", "UPPER(NAME) = 'X'"},
        {"STRTRAN(NAME, 'a', 'b') *EQ 'x'", "REPLACE(NAME,'a','b') = 'x'"},
        {"ROUND(VALOR, 2) *EQ 1", "(fallback)"},
        {"CHR(VALOR) *EQ 'x'", "(fallback)"},
        {"EMPTY(NAME)", "NAME = '          '"},
        {"EMPTY(DT)", "DT = '        '"},
        {"EMPTY(VALOR)", "ROUND(VALOR,2) = 0.0 "},
        {"EMPTY(OK)", "OK = 'F'"},
        {"EMPTY(NOTE)", "(fallback)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(gmtest::TranslateFilter(file, c.filter), c.sql);
    }
}

TEST_F(InformixFilter, LiteralsStopAtTheirMaximum) {
    tString out;
    i32 written = 0;
    // With a maximum of 3 only "O\"B" is written. The quote is replaced in place, the call returns
    // true and reports 3 characters written.
    EXPECT_TRUE(file.AppendLiteral(out, "O'Brien", 3, written));
    EXPECT_STREQ(out.GetText(), "O\"B");
    EXPECT_EQ(written, 3);
    EXPECT_FALSE(file.NeedsCharFunc('\''));
    // This file needs no character function for a quote or a control character.
    EXPECT_FALSE(file.NeedsCharFunc('\x01'));
}

}  // namespace
