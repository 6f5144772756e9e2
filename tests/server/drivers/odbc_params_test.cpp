// ODBC parameters over the recording driver, in both ODBC modes: a client's typed values bound by
// their letters (as the driver saw them at execution), refusals of values that are not what
// their letter says, runs again with the values bound before, one long value with a text, the
// procedure parameters the catalogue describes, and stored-procedure calls with their outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "server/drivers/odbc.h"
#include "server/tables/dbtable.h"
#include "tests/server/support/odbcdialect.h"
#include "tests/server/support/recodbc_fixture.h"
#include "tests/support/fixedclock.h"

namespace {

// Scripted results, failures and warnings below are registered under this same constant, so the
// statement run and the script always match.
constexpr const char* kQuery = "SELECT A FROM T WHERE B = ?";

using tValues = tAutoArray<tDATAField>;

// Builds a field of the given letter holding text: D and T get date and date-time fields, every
// other letter a character field. length sets only the declared size; the data always takes the
// whole text, so Text('D', "25/12/2010", 3) holds ten characters but is read as "25/". Without
// length the size is strlen narrowed to i16, which for 40,000 characters gives -25,536.
std::unique_ptr<tDATAField> Text(u8 type, const char* text, i16 length = -1) {
    const i16 n = length >= 0 ? length : static_cast<i16>(std::strlen(text));
    std::unique_ptr<tDATAField> f;
    if (type == 'D') {
        f = std::make_unique<tDateField>("", 'D', n, 0);
    } else if (type == 'T') {
        f = std::make_unique<tDateTimeField>("", 'T', n, 0);
    } else {
        f = std::make_unique<tCharField>("", type, n, 0);
    }
    f->SetData(text, std::strlen(text));
    return f;
}

// A date-time of declared size 24 whose qualifier runs from unit first to unit last; the cases
// below number them year 1, month 2, day 3, hour 4, minute 5, second 6, fraction 7, so
// Stamp("10:20:30", 4, 6) holds hour to second and takes its date from the clock.
std::unique_ptr<tDATAField> Stamp(const char* text, i32 first, i32 last) {
    auto f = Text('T', text, 24);
    f->SetFirstUnit(first);
    f->SetLastUnit(last);
    return f;
}

// An N field of size 15 carrying an f64's bytes; it binds as SQL_C_DOUBLE to SQL_DOUBLE with
// column size 15.
std::unique_ptr<tDATAField> Number(f64 value) {
    auto f = std::make_unique<tNumericField>("", 'N', 15, 0);
    f->SetData(&value, sizeof value);
    return f;
}

// An E field of size 4 carrying an i32's bytes, bound as SQL_C_LONG to SQL_INTEGER.
std::unique_ptr<tDATAField> Integer(i32 value) {
    auto f = std::make_unique<tNumericField>("", 'E', 4, 0);
    f->SetData(&value, sizeof value);
    return f;
}

std::unique_ptr<tDATAField> Image(const std::string& bytes) {
    auto f = std::make_unique<tImageField>("", 'I', static_cast<u32>(bytes.size()), 0);
    f->SetData(bytes.data(), bytes.size());
    return f;
}

// Releases each field into the list, which owns them from then on.
std::unique_ptr<tValues> List(std::vector<std::unique_ptr<tDATAField>> fields) {
    auto list = std::make_unique<tValues>();
    for (auto& f : fields) list->Add(f.release());
    return list;
}

std::unique_ptr<tValues> One(std::unique_ptr<tDATAField> field) {
    std::vector<std::unique_ptr<tDATAField>> v;
    v.push_back(std::move(field));
    return List(std::move(v));
}

// Each test gets a connection from the recording base and one statement on it; the suite runs once
// per ODBC mode.
class ODBCParams : public gmtest::RecordedODBC {
protected:
    void SetUp() override {
        gmtest::RecordedODBC::SetUp();
        conn = MakeConnection();
        stmt = std::make_unique<tODBCStatement>(conn.get());
    }

    // Prepares the query; its next run gives one column A and one row.
    void PrepareQuery() {
        ASSERT_TRUE(stmt->Prepare(kQuery, "tTest::Prepare"));
        ScriptResult();
    }
    // Queues one result for kQuery; a run uses it up, so a test that runs the query again scripts
    // it again first.
    void ScriptResult() {
        rec.AddResult(kQuery);
        rec.AddColumn("A", SQL_CHAR, 5, 0, SQL_NULLABLE);
        rec.AddRow();
        rec.AddValue("x");
    }

    // Returns the connection's last error code, copying its text into text when one is given.
    i32 ErrorCode(std::string* text = nullptr) {
        tString out;
        const i32 code = conn->GetLastErrorInfo(out);
        if (text) *text = out.GetText();
        return code;
    }

    std::unique_ptr<tODBCConnection> conn;
    std::unique_ptr<tODBCStatement> stmt;
};

TEST_P(ODBCParams, EveryLetterIsBoundByItsTypes) {
    gmtest::FixedClock clock;  // 14/11/2023: the date of a time-only value
    std::vector<std::unique_ptr<tDATAField>> v;
    v.push_back(Text('C', "abc"));
    v.push_back(Text('A', "it's"));
    v.push_back(Text('B', "12.50"));
    v.push_back(Integer(7));
    v.push_back(Number(2.5));
    v.push_back(Text('D', "25/12/2010", 24));
    v.push_back(Stamp("10:20:30", 4, 6));
    v.push_back(Image(std::string("\x00\x0a\xff", 3)));
    v.push_back(Image(""));
    v.push_back(Text('X', "1"));
    v.push_back(Text('X', "2"));
    v.push_back(Text('C', ""));
    PrepareQuery();
    ASSERT_TRUE(stmt->BindParam(List(std::move(v)))) << LastError(*conn);
    // Reading the table: A doubles the quote in it's, B goes to SQL_DECIMAL, a date binds with
    // size and decimals 6 and a time-only value with 16, X with "1" and "2" binds NULL as
    // character and as float, and an empty C text binds with size 1.
    const struct {
        SQLSMALLINT cType, sqlType;
        SQLULEN columnSize;
        SQLSMALLINT decimals;
        const char* text;
    } want[] = {
        {SQL_C_CHAR, SQL_CHAR, 3, 0, "'abc'"},
        {SQL_C_CHAR, SQL_CHAR, 4, 0, "'it''s'"},
        {SQL_C_CHAR, SQL_DECIMAL, 5, 0, "'12.50'"},
        {SQL_C_LONG, SQL_INTEGER, 4, 0, "7"},
        {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, "2.5"},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 6, 6, "{d '2010-12-25'}"},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 16, "{ts '2023-11-14 10:20:30.000000000'}"},
        {SQL_C_BINARY, SQL_LONGVARBINARY, 3, 0, "0x000aff"},
        {SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, "NULL"},
        {SQL_C_CHAR, SQL_CHAR, 0, 0, "NULL"},
        {SQL_C_FLOAT, SQL_DOUBLE, 0, 0, "NULL"},
        {SQL_C_CHAR, SQL_CHAR, 1, 0, "''"},
    };
    // The driver records the parameters as it saw them when the statement ran, numbered from 1,
    // all as inputs.
    const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(got[i].number, i + 1);
        EXPECT_EQ(got[i].ioType, SQL_PARAM_INPUT);
        EXPECT_EQ(got[i].cType, want[i].cType);
        EXPECT_EQ(got[i].sqlType, want[i].sqlType);
        EXPECT_EQ(got[i].columnSize, want[i].columnSize);
        EXPECT_EQ(got[i].decimals, want[i].decimals);
        EXPECT_STREQ(got[i].text, want[i].text);
    }
    // A query's columns are bound by its first run.
    ASSERT_TRUE(stmt->Fetch());
    EXPECT_STREQ(stmt->FieldAsPChar(0), "x");
}

// The decoder takes texts of up to 65,535 characters; a field's own length reads back negative
// from 32,768 on.
TEST_P(ODBCParams, ATextIsBoundWholeWithItsLengthAsSizeAndIndicator) {
    // 40,000 is past the i16 range and 32,768 is where it turns negative, yet size and indicator
    // must be the real length. ClearLog first makes Statements show only this run.
    const struct {
        u8 type;
        size_t length;
        SQLSMALLINT sqlType;
    } cases[] = {{'C', 40000, SQL_CHAR}, {'A', 32768, SQL_CHAR}, {'B', 40000, SQL_DECIMAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.length);
        const std::string text(c.length, '7');
        PrepareQuery();
        rec.ClearLog();
        ASSERT_TRUE(stmt->BindParam(One(Text(c.type, text.c_str())))) << LastError(*conn);
        EXPECT_EQ(std::string(rec.Statements()), std::string(kQuery) + " [1='" + text + "']\n");
        const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sqlType, c.sqlType);
        EXPECT_EQ(got[0].columnSize, c.length);
        EXPECT_EQ(got[0].indicator, static_cast<SQLLEN>(c.length));
    }
}

TEST_P(ODBCParams, DateTimesReadTheUnitsOfTheirQualifiers) {
    gmtest::FixedClock clock;
    // Missing units default to the start: a year and month alone give day 01 and midnight, while
    // "25 08" with units 3 to 4 takes its year and month from the fixed clock. In the last case
    // the qualifier reaches seconds but the text stops after the hour, so minutes and seconds are
    // 0.
    const struct {
        const char* text;
        i32 first, last;
        const char* bound;
    } cases[] = {
        {"2010-12-25 10:20:30.123", 1, 7, "{ts '2010-12-25 10:20:30.123000000'}"},
        {"2010-12-25", 1, 3, "{ts '2010-12-25 00:00:00.000000000'}"},
        {"2010-12", 1, 2, "{ts '2010-12-01 00:00:00.000000000'}"},
        {"2010", 1, 1, "{ts '2010-01-01 00:00:00.000000000'}"},
        {"25 08", 3, 4, "{ts '2023-11-25 08:00:00.000000000'}"},
        {"2010-12-25 10", 1, 6, "{ts '2010-12-25 10:00:00.000000000'}"},  // the text ends early
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PrepareQuery();
        ASSERT_TRUE(stmt->BindParam(One(Stamp(c.text, c.first, c.last)))) << LastError(*conn);
        const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_STREQ(got[0].text, c.bound);
    }
}

TEST_P(ODBCParams, ValuesThatAreNotWhatTheirLetterSaysAreRefusedBeforeAnyRun) {
    // Each refused value must fail with code -19 and no SQLExecute. The 29th of February is
    // refused in a non-leap year yet accepted in a leap year below; a qualifier whose first unit
    // is after its last, or is 0, is refused; X with "3" is refused as a NULL type, while R and Q
    // are unsupported letters.
    const struct {
        std::unique_ptr<tDATAField> (*make)();
        const char* message;
    } cases[] = {
        {[] { return Text('D', "32/12/2010", 24); }, "Invalid date in parameter 1 [32/12/2010]."},
        {[] { return Text('D', "25/13/2010", 24); }, "Invalid date in parameter 1 [25/13/2010]."},
        {[] { return Text('D', "29/02/2011", 24); }, "Invalid date in parameter 1 [29/02/2011]."},
        {[] { return Text('D', "20110117", 24); }, "Invalid date in parameter 1 [20110117]."},
        {[] { return Text('D', "  /  /    ", 24); }, "Invalid date in parameter 1 [  /  /    ]."},
        {[] { return Text('D', "25/12/2010", 3); }, "Invalid date in parameter 1 [25/]."},
        {[] { return Stamp("2010-12-32", 1, 3); },
         "Invalid date-time in parameter 1 [2010-12-32]."},
        {[] { return Stamp("24:00", 4, 5); }, "Invalid date-time in parameter 1 [24:00]."},
        {[] { return Stamp("2010", 2, 1); }, "Invalid date-time in parameter 1 [2010]."},
        {[] { return Stamp("2010", 0, 1); }, "Invalid date-time in parameter 1 [2010]."},
        {[] { return Text('R', "1"); }, "Unsupported parameter type in parameter 1 [R]."},
        {[] { return Text('X', "3"); }, "Invalid NULL parameter type in parameter 1 [3]."},
        {[] { return Text('Q', "1"); }, "Unsupported parameter type in parameter 1 [Q]."},
    };
    PrepareQuery();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        rec.ClearLog();
        EXPECT_FALSE(stmt->BindParam(One(c.make())));
        std::string text;
        EXPECT_EQ(ErrorCode(&text), -19);
        // rfind with position 0 can only match at the start, so this checks that the text begins
        // with the code, message and origin.
        EXPECT_EQ(text.rfind(std::string("GML Error -19 - ") + c.message +
                                 " ( From ODBCStatement::BindParam )",
                             0),
                  0u)
            << text;
        EXPECT_EQ(stmt->GetRetCode(), -19);
        EXPECT_EQ(rec.CountCalls("SQLExecute"), 0);
    }
    // The statement stays prepared: good values still run.
    EXPECT_TRUE(stmt->BindParam(One(Text('D', "29/02/2012", 24)))) << LastError(*conn);
    EXPECT_STREQ(rec.LastExecutedParams().at(0).text, "{d '2012-02-29'}");
}

TEST_P(ODBCParams, NoValuesRunAgainWithThoseBoundBeforeAndOtherValuesReplaceThem) {
    PrepareQuery();
    std::vector<std::unique_ptr<tDATAField>> two;
    two.push_back(Text('C', "first"));
    two.push_back(Number(1.0));
    ASSERT_TRUE(stmt->BindParam(List(std::move(two))));
    ASSERT_TRUE(stmt->ReleasePreparedStmt());
    ScriptResult();
    // A null list reruns with the two values bound before, so both reach the driver again.
    ASSERT_TRUE(stmt->BindParam(nullptr)) << LastError(*conn);
    EXPECT_EQ(rec.LastExecutedParams().size(), 2u);
    EXPECT_STREQ(rec.LastExecutedParams().at(0).text, "'first'");
    // Fewer values: the parameter bound before is not left pointing into the old list.
    ASSERT_TRUE(stmt->ReleasePreparedStmt());
    ScriptResult();
    ASSERT_TRUE(stmt->BindParam(One(Text('C', "second"))));
    const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].text, "'second'");
}

TEST_P(ODBCParams, BindingNeedsAPreparedStatementAndValues) {
    // Before Prepare the bind fails at once and reports only to the console; after Prepare, a null
    // list with nothing bound before is error -19 and never runs.
    EXPECT_FALSE(stmt->BindParam(One(Text('C', "a"))));
    EXPECT_NE(console->Get().find("tODBCStatement::SqlBind ERROR : Cannot execute non-prepared "
                                  "Statement\n"),
              std::string::npos);
    ASSERT_TRUE(stmt->Prepare(kQuery, "tTest::Prepare"));
    EXPECT_FALSE(stmt->BindParam(nullptr));
    EXPECT_EQ(ErrorCode(), -19);
    EXPECT_EQ(rec.CountCalls("SQLExecute"), 0);
}

TEST_P(ODBCParams, FailedRunIsReportedAsSqlBindAndEndsThePreparedStatement) {
    PrepareQuery();
    rec.FailNext(kQuery, "42P01", 7, "relation missing");
    EXPECT_FALSE(stmt->BindParam(One(Text('C', "a"))));
    std::string text;
    ErrorCode(&text);
    EXPECT_NE(text.find("relation missing"), std::string::npos) << text;
    EXPECT_NE(text.find("( From tODBCStatement::SqlBind )"), std::string::npos) << text;
    // A failed run closes the statement and frees its handle, so it must be prepared again before
    // another bind.
    EXPECT_FALSE(stmt->IsOpened());
    EXPECT_EQ(stmt->GetHandle(), nullptr);
}

TEST_P(ODBCParams, ExecParamBindsTheLongValueByItsKind) {
    // Five bytes with a NUL and a quote inside: size, buffer length and bytes must all be the full
    // five, passed through untouched.
    const std::string bytes("a\0b'c", 5);
    const struct {
        i16 kind;
        SQLSMALLINT sqlType;
    } cases[] = {{10, SQL_LONGVARBINARY}, {11, SQL_LONGVARCHAR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        rec.ClearLog();
        ASSERT_TRUE(stmt->ExecParam("UPDATE T SET M = ? WHERE R_E_C_N_O_ = 3", bytes.data(),
                                    static_cast<i32>(bytes.size()), c.kind))
            << LastError(*conn);
        const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cType, SQL_C_BINARY);
        EXPECT_EQ(got[0].sqlType, c.sqlType);
        EXPECT_EQ(got[0].columnSize, bytes.size());
        EXPECT_EQ(got[0].bufferLength, static_cast<SQLLEN>(bytes.size()));
        EXPECT_EQ(std::string(got[0].bytes, static_cast<size_t>(got[0].byteCount)), bytes);
    }
    // Kind 12 is neither 10 nor 11 and hits the assertion.
    EXPECT_EQ(gmtest::AssertText([&] { stmt->ExecParam("UPDATE T SET M = ?", "x", 1, 12); }),
              "*** INVALID EXECPARAM TYPE ***");
    rec.FailNext("UPDATE T SET M = ?", "22001", 1, "too long");
    EXPECT_FALSE(stmt->ExecParam("UPDATE T SET M = ?", "x", 1, 11));
    // A failed long-value write also frees the handle.
    EXPECT_EQ(stmt->GetHandle(), nullptr);
}

// A warning that says a value was cut fails the write, with the diagnostic as the last error;
// any other warning is a success. A long value that no row took fails with a reason.
TEST_P(ODBCParams, CutDataFailsTheWriteAndOtherWarningsDoNot) {
    const char* kMemo = "UPDATE T SET M = ? WHERE R_E_C_N_O_ = 3";
    const struct {
        const char* name;
        const char* target;  // where the warning comes from
        std::function<bool()> write;
    } writes[] = {
        {"memo", kMemo, [&] { return stmt->ExecParam(kMemo, "abc", 3, 11); }},
        {"memo bind", "SQLBindParameter", [&] { return stmt->ExecParam(kMemo, "abc", 3, 10); }},
        {"bound values", kQuery,
         [&] {
             PrepareQuery();
             return stmt->BindParam(One(Text('C', "abc")));
         }},
        {"value bind", "SQLBindParameter",
         [&] {
             PrepareQuery();
             return stmt->BindParam(One(Text('C', "abc")));
         }},
    };
    // 01004 and 22001 fail the write; 01000 and 01S02 succeed. The writes cover a kind 11 memo
    // warned at execution, a kind 10 memo warned while binding, and bound values warned at each of
    // those two points.
    const struct {
        const char* state;
        bool stored;
    } warnings[] = {{"01004", false}, {"22001", false}, {"01000", true}, {"01S02", true}};
    for (const auto& w : writes) {
        for (const auto& c : warnings) {
            SCOPED_TRACE(std::string(w.name) + " " + c.state);
            // Resetting the last error first means a state found in it below can only come from
            // this write.
            conn->SetError(0, "", "", nullptr);
            rec.WarnNext(w.target, c.state, 7, "String data, right truncated");
            EXPECT_EQ(w.write(), c.stored);
            const std::string error = LastError(*conn);
            if (c.stored) {
                EXPECT_EQ(rec.Pending(), 0);  // the warning and the result were taken
                EXPECT_EQ(error.find(c.state), std::string::npos) << error;
            } else {
                rec.Reset();  // a result that a failed bind never ran for
                EXPECT_NE(error.find(std::string("(") + c.state + ")"), std::string::npos) << error;
                EXPECT_NE(error.find("String data, right truncated"), std::string::npos) << error;
                EXPECT_EQ(stmt->GetHandle(), nullptr);
            }
        }
    }
    // When no row takes the value the write fails with its own reason rather than succeeding.
    rec.NoRowsNext(kMemo);
    EXPECT_FALSE(stmt->ExecParam(kMemo, "abc", 3, 11));
    EXPECT_NE(LastError(*conn).find("No row took the value."), std::string::npos)
        << LastError(*conn);
}

TEST(ODBCParam, CatalogueRowGivesDirectionKindAndSizes) {
    const struct {
        const char* name;
        f64 columnType, dataType, bufferLength;
        const char* wantName;
        i16 direction;
        u8 letter;
        i32 size, outLength;
        i16 cType;
        bool returnValue;
    } cases[] = {
        {"@IN_CODE", SQL_PARAM_TYPE_UNKNOWN, SQL_VARCHAR, 20, "@IN_CODE", 1, 'C', 20, 0, SQL_C_CHAR,
         false},
        {"@OUT_TOTAL", SQL_PARAM_TYPE_UNKNOWN, SQL_INTEGER, 4, "@OUT_TOTAL", 4, 'I', 4, 4,
         SQL_C_LONG, false},
        {"IN_X", SQL_PARAM_TYPE_UNKNOWN, SQL_DOUBLE, 8, "IN_X", 1, 'N', 8, 0, SQL_C_DOUBLE, false},
        {"in_x", SQL_PARAM_TYPE_UNKNOWN, SQL_DOUBLE, 8, "in_x", 4, 'N', 8, 8, SQL_C_DOUBLE, false},
        {"COUNT", SQL_PARAM_INPUT, SQL_INTEGER, 4, "COUNT", 1, 'N', 8, 0, SQL_C_DOUBLE, false},
        {"NAME", SQL_PARAM_OUTPUT, SQL_VARCHAR, 20, "NAME", 4, 'C', 20, 21, SQL_C_CHAR, false},
        {"BOTH", SQL_PARAM_INPUT_OUTPUT, SQL_SMALLINT, 2, "BOTH", 2, 'I', 4, 4, SQL_C_LONG, false},
        {"", SQL_RETURN_VALUE, SQL_INTEGER, 4, "Result", 4, 'I', 0, 4, SQL_C_LONG, true},
        {"COL", SQL_RESULT_COL, SQL_NUMERIC, 17, "COL", 4, 'N', 8, 8, SQL_C_DOUBLE, false},
        {"WHEN", SQL_PARAM_INPUT, SQL_TYPE_DATE, 6, "WHEN", 1, 0, 6, 0, 0, false},
        {"BIG", SQL_PARAM_OUTPUT, SQL_LONGVARCHAR, 2147483647.0, "BIG", 4, 'C', 32766, 32767,
         SQL_C_CHAR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tODBCParam p(c.name, c.columnType, c.dataType, c.bufferLength);
        EXPECT_STREQ(p.GetName(), c.wantName);
        EXPECT_EQ(p.GetIOType(), c.direction);
        EXPECT_EQ(p.GetTypeLetter(), c.letter);
        EXPECT_EQ(p.GetSQLType(), static_cast<i16>(c.dataType));
        EXPECT_EQ(p.GetSize(), c.size);
        EXPECT_EQ(p.GetOutLength(), c.outLength);
        EXPECT_EQ(p.GetCType(), c.cType);
        EXPECT_EQ(p.IsReturnValue(), c.returnValue);
        // The indicator starts at the size, except for the return value, whose indicator starts at
        // 4.
        EXPECT_EQ(*p.GetIndicator(), c.returnValue ? 4 : c.size);
    }
}

// Adds scripting of the catalogue rows that SPExec reads to find the procedure's parameters.
class ODBCStoredProc : public ODBCParams {
protected:
    // The catalogue's rows for the procedure, as (COLUMN_NAME, COLUMN_TYPE, DATA_TYPE,
    // BUFFER_LENGTH); the other columns hold what the catalogue gives.
    void ScriptCatalogue(const char* call,
                         std::vector<std::tuple<const char*, int, int, int>> rows) {
        gmtest::ScriptProcedureColumns(rec, call, rows);
    }
};

TEST_P(ODBCStoredProc, CallsWithTheCatalogueParametersAndReturnsTheOutputs) {
    // The return value gets no placeholder, leaving four. Inputs are taken in order by the input
    // rows, "AB" for @IN_CODE and 1.5 for @RATE; SetOutput numbers the placeholders, 2 for
    // @OUT_TOTAL and 3 for @NAME.
    ScriptCatalogue("SQLProcedureColumns(,dbo,P,)",
                    {{"@RETURN_VALUE", SQL_RETURN_VALUE, SQL_INTEGER, 4},
                     {"@IN_CODE", SQL_PARAM_TYPE_UNKNOWN, SQL_VARCHAR, 20},
                     {"@OUT_TOTAL", SQL_PARAM_TYPE_UNKNOWN, SQL_INTEGER, 4},
                     {"@NAME", SQL_PARAM_OUTPUT, SQL_VARCHAR, 20},
                     {"@RATE", SQL_PARAM_INPUT, SQL_DECIMAL, 10}});
    rec.AddResult("{ call dbo.P(?,?,?,?) }");
    rec.SetOutput(2, "42");
    rec.SetOutput(3, "Maria");
    tValues inputs;
    inputs.Add(Text('C', "AB").release());
    inputs.Add(Number(1.5).release());
    tValues outputs;
    ASSERT_EQ(stmt->SPExec("P", "dbo.", inputs, outputs), 0) << LastError(*conn);
    const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].ioType, SQL_PARAM_INPUT);
    EXPECT_EQ(got[0].columnSize, 2u);  // the text's own length
    EXPECT_STREQ(got[0].text, "'AB'");
    EXPECT_EQ(got[1].ioType, SQL_PARAM_OUTPUT);
    EXPECT_EQ(got[1].cType, SQL_C_LONG);
    // @NAME's buffer is its VARCHAR(20) plus one.
    EXPECT_EQ(got[2].bufferLength, 21);
    EXPECT_STREQ(got[3].text, "1.5");
    // Only the two output parameters come back; the return value is not among them.
    ASSERT_EQ(outputs.Count(), 2);
    EXPECT_STREQ(outputs.Get(0)->GetName(), "@OUT_TOTAL");
    EXPECT_EQ(outputs.Get(0)->GetType(), 'I');
    EXPECT_EQ(*static_cast<i32*>(outputs.Get(0)->GetData()), 42);
    EXPECT_STREQ(outputs.Get(1)->GetName(), "@NAME");
    EXPECT_EQ(outputs.Get(1)->GetLen(), 21);
    EXPECT_STREQ(static_cast<const char*>(outputs.Get(1)->GetData()), "Maria");
}

// A text input is bound whole, as long as the decoder let it be; an empty one with column
// size 1, as some drivers refuse a size of 0.
TEST_P(ODBCStoredProc, TextInputsAreBoundWholeAndNeverWithSizeZero) {
    // The catalogue gives 2147483647 for the text, yet the column size follows the value, and an
    // empty text gets 1 with indicator 0.
    const struct {
        size_t length;
        SQLULEN columnSize;
    } cases[] = {{40000, 40000}, {2, 2}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ScriptCatalogue("SQLProcedureColumns(,dbo,P,)",
                        {{"@IN_TEXT", SQL_PARAM_INPUT, SQL_VARCHAR, 2147483647}});
        rec.ClearLog();
        const std::string text(c.length, 'x');
        tValues inputs;
        inputs.Add(Text('C', text.c_str()).release());
        tValues outputs;
        ASSERT_EQ(stmt->SPExec("P", "dbo.", inputs, outputs), 0) << LastError(*conn);
        EXPECT_EQ(std::string(rec.Statements()),
                  "SQLProcedureColumns(,dbo,P,)\n{ call dbo.P(?) } [1='" + text + "']\n");
        const std::vector<RecOdbcParam> got = rec.LastExecutedParams();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].columnSize, c.columnSize);
        EXPECT_EQ(got[0].indicator, static_cast<SQLLEN>(c.length));
    }
}

TEST_P(ODBCStoredProc, WithoutOwnerOrParametersTheCallHasNeither) {
    // With an empty owner the catalogue is asked with no schema, and with no rows the call has no
    // parentheses.
    ScriptCatalogue("SQLProcedureColumns(,,P,)", {});
    tValues none;
    ASSERT_EQ(stmt->SPExec("P", "", none, none), 0) << LastError(*conn);
    EXPECT_NE(std::string(rec.Statements()).find("{ call P }"), std::string::npos)
        << rec.Statements();
}

TEST_P(ODBCStoredProc, NoCatalogueColumnsCallsNothing) {
    // Without a scripted catalogue result, unlike the empty one scripted above, SPExec returns 0
    // but neither prepares nor runs a call.
    tValues none;
    EXPECT_EQ(stmt->SPExec("P", "dbo.", none, none), 0);
    EXPECT_EQ(rec.CountCalls("SQLPrepare"), 0);
    EXPECT_EQ(rec.CountCalls("SQLExecute"), 0);
}

TEST_P(ODBCStoredProc, ParametersThatDoNotMatchAreRefused) {
    // Each mismatch returns -21 from SPExec with error -19 and no run: one input row but no input
    // given, a text given for an integer input, and a date output, which has no letter to return
    // it as.
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, int, int, int>> rows;
        bool withInput;
        const char* message;
    } cases[] = {
        {"too few",
         {{"@IN_A", SQL_PARAM_INPUT, SQL_VARCHAR, 5}},
         false,
         "Insufficient number of parameters."},
        {"number for text",
         {{"@IN_A", SQL_PARAM_INPUT, SQL_INTEGER, 4}},
         true,
         "Invalid parameter type."},
        {"output without kind",
         {{"@D", SQL_PARAM_OUTPUT, SQL_TYPE_DATE, 6}},
         false,
         "Unsupported output parameter type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptCatalogue("SQLProcedureColumns(,dbo,P,)", c.rows);
        rec.ClearLog();
        tValues inputs;
        if (c.withInput) inputs.Add(Text('C', "AB").release());
        tValues outputs;
        EXPECT_EQ(stmt->SPExec("P", "dbo.", inputs, outputs), -21);
        std::string text;
        EXPECT_EQ(ErrorCode(&text), -19);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(rec.CountCalls("SQLExecute"), 0);
    }
}

TEST_P(ODBCStoredProc, CatalogueOrExecutionFailureRefusesTheCall) {
    // A catalogue failure alone refuses the call and frees the handle; with the catalogue
    // scripted, a failing execution is refused and reported with the Execute origin.
    rec.FailNext("SQLProcedureColumns(,dbo,P,)", "HY000", 1, "no catalogue");
    tValues none;
    EXPECT_EQ(stmt->SPExec("P", "dbo.", none, none), -21);
    EXPECT_EQ(stmt->GetHandle(), nullptr);
    ScriptCatalogue("SQLProcedureColumns(,dbo,P,)", {});
    rec.FailNext("{ call dbo.P }", "42000", 2812, "Could not find stored procedure");
    EXPECT_EQ(stmt->SPExec("P", "dbo.", none, none), -21);
    std::string text;
    ErrorCode(&text);
    EXPECT_NE(text.find("( From tODBCStatement::SPExec (Execute) )"), std::string::npos) << text;
}

// Bool gives each test one run per ODBC mode, named by ODBCModeName.
INSTANTIATE_TEST_SUITE_P(Modes, ODBCParams, ::testing::Bool(), gmtest::ODBCModeName);
INSTANTIATE_TEST_SUITE_P(Modes, ODBCStoredProc, ::testing::Bool(), gmtest::ODBCModeName);

}  // namespace
