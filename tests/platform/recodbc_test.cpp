// The recording ODBC driver library, loaded at run time as our ODBC loader loads it: scripted
// result sets, failures with their diagnostics, data at execution, and the call log.
#include "tests/recodbc/recodbc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests that open the recording ODBC library with dlopen, resolve its control functions and ODBC
// entry points by name, and drive it through its public calls. The fixture resets the library and
// builds an environment, a connected connection and one statement before each test, and tears them
// down in reverse order. The tests script result sets, failures, warnings and no-data answers,
// then check what the ODBC calls return, which diagnostics they leave, and what the library's call
// log and statement log record. The last test uses no fixture and checks the symbols exported by
// the full library and by the variant built without SQLConnect.
const char* const kAllEntryPoints[] = {
    "SQLError",         "SQLFreeConnect",      "SQLConnect",        "SQLDriverConnect",
    "SQLDisconnect",    "SQLSetConnectOption", "SQLAllocEnv",       "SQLAllocConnect",
    "SQLTransact",      "SQLFreeEnv",          "SQLGetFunctions",   "SQLAllocStmt",
    "SQLSetStmtOption", "SQLFreeStmt",         "SQLParamData",      "SQLPrepare",
    "SQLExecute",       "SQLExecDirect",       "SQLNumResultCols",  "SQLMoreResults",
    "SQLDescribeCol",   "SQLProcedureColumns", "SQLFetch",          "SQLExtendedFetch",
    "SQLGetData",       "SQLPutData",          "SQLBindCol",        "SQLBindParameter",
    "SQLTables",        "SQLDrivers",          "SQLGetInfo",        "SQLGetDiagRec",
    "SQLGetDiagField",  "SQLAllocHandle",      "SQLSetConnectAttr", "SQLGetConnectAttr",
    "SQLEndTran",       "SQLFreeHandle",       "SQLSetEnvAttr",     "SQLSetStmtAttr",
    "SQLGetStmtAttr",   "SQLFetchScroll",      "SQLRowCount",       "SQLSetCursorName"};

// The ODBC prototypes take non-const SQLCHAR pointers, so string literals go through this cast;
// the calls in these tests only pass the text in.
SQLCHAR* Sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The library opened by path, with the functions the tests call resolved by name. Each test
// starts from a reset library with a connected connection and one statement.
class RecOdbc : public ::testing::Test {
protected:
    // The declaration gives only the type: the program does not link the library, so naming a
    // function anywhere but in decltype would leave an undefined symbol in an unoptimised build.
    template <typename F>
    F Resolve(const char* name) {
        // A missing symbol only marks the test failed, and a null pointer still comes back, so
        // calling that member would crash.
        void* p = dlsym(lib, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
// Each use declares a member named after the function, with the function's pointer type,
// initialised when the fixture is built; default member initialisers run in declaration order, so
// lib must be declared before them.
#define GM_RESOLVE(name) decltype(&::name) name = Resolve<decltype(&::name)>(#name)

    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and not
    // inside a test. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* lib = dlopen(GM_RECODBC_PATH, RTLD_NOW | RTLD_LOCAL);
    GM_RESOLVE(RecOdbcReset);
    GM_RESOLVE(RecOdbcAddResult);
    GM_RESOLVE(RecOdbcAddColumn);
    GM_RESOLVE(RecOdbcAddRow);
    GM_RESOLVE(RecOdbcAddValue);
    GM_RESOLVE(RecOdbcFailNext);
    GM_RESOLVE(RecOdbcWarnNext);
    GM_RESOLVE(RecOdbcNoRowsNext);
    GM_RESOLVE(RecOdbcSetOutput);
    GM_RESOLVE(RecOdbcSetInfoText);
    GM_RESOLVE(RecOdbcPendingScripts);
    GM_RESOLVE(RecOdbcLogCount);
    GM_RESOLVE(RecOdbcLogEntry);
    GM_RESOLVE(RecOdbcCalls);
    GM_RESOLVE(RecOdbcStatements);
    GM_RESOLVE(SQLAllocHandle);
    GM_RESOLVE(SQLFreeHandle);
    GM_RESOLVE(SQLConnect);
    GM_RESOLVE(SQLDisconnect);
    GM_RESOLVE(SQLExecDirect);
    GM_RESOLVE(SQLPrepare);
    GM_RESOLVE(SQLExecute);
    GM_RESOLVE(SQLBindParameter);
    GM_RESOLVE(SQLParamData);
    GM_RESOLVE(SQLPutData);
    GM_RESOLVE(SQLNumResultCols);
    GM_RESOLVE(SQLDescribeCol);
    GM_RESOLVE(SQLBindCol);
    GM_RESOLVE(SQLFetch);
    GM_RESOLVE(SQLGetData);
    GM_RESOLVE(SQLGetDiagRec);
    GM_RESOLVE(SQLGetInfo);
    GM_RESOLVE(SQLProcedureColumns);
    GM_RESOLVE(SQLError);
#undef GM_RESOLVE

    // The scripts and log live in the library, so RecOdbcReset runs first, whether or not the
    // library stayed loaded after the previous test. The connection's data source name is read
    // back by the SQLGetInfo test.
    void SetUp() override {
        ASSERT_NE(lib, nullptr) << dlerror();
        RecOdbcReset();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(
            SQLConnect(dbc, Sql("MSSQL_ALIAS"), SQL_NTS, Sql("sa"), SQL_NTS, Sql("pw"), SQL_NTS),
            SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    void TearDown() override {
        // With no library, every resolved member is null, so nothing can be called.
        if (!lib) return;
        SQLDisconnect(dbc);  // frees the statement too
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        dlclose(lib);
    }

    // Scripts "SELECT ID, NAME FROM T": an integer and a nullable VARCHAR(20), three rows.
    void ScriptThreeRows() {
        // The pattern is the exact statement text that the tests execute.
        RecOdbcAddResult("SELECT ID, NAME FROM T");
        RecOdbcAddColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS);
        RecOdbcAddColumn("NAME", SQL_VARCHAR, 20, 0, SQL_NULLABLE);
        // The null pointer scripts a NULL value. The third name has 10 characters, more than the
        // 6-byte and 4-byte buffers used below, so it is truncated.
        const char* rows[3][2] = {{"1", "alpha"}, {"2", nullptr}, {"3", "gamma-long"}};
        for (const auto& row : rows) {
            RecOdbcAddRow();
            RecOdbcAddValue(row[0]);
            RecOdbcAddValue(row[1]);
        }
    }

    // state holds the five-character SQLSTATE plus its terminator. The result reads "state native
    // message", or "(none)" when the record does not exist.
    std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[64] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (rc == SQL_NO_DATA) return "(none)";
        return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
               reinterpret_cast<char*>(message);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(RecOdbc, ScriptedResultPlaysBackThroughBoundColumns) {
    ScriptThreeRows();
    ASSERT_EQ(SQLExecDirect(stmt, Sql("SELECT ID, NAME FROM T"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(RecOdbcPendingScripts(), 0);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    ASSERT_EQ(columns, 2);
    SQLCHAR name[8] = {};
    // decimals and nullable start at -1, so the checks below show that the driver wrote 0 and
    // SQL_NULLABLE.
    SQLSMALLINT nameLength = 0, type = 0, decimals = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(
        SQLDescribeCol(stmt, 2, name, sizeof name, &nameLength, &type, &size, &decimals, &nullable),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "NAME");
    EXPECT_EQ(nameLength, 4);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(decimals, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);

    double id = 0;
    char text[6] = {};
    SQLLEN idLength = 0, textLength = 0;
    // The INTEGER column is bound as SQL_C_DOUBLE, so the driver converts it, and the length is
    // always the size of a double.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_DOUBLE, &id, sizeof id, &idLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS);
    // Row 2 is NULL, so text keeps "alpha" from row 1. Row 3's "gamma-long" has 10 characters, and
    // the 6-byte buffer holds "gamma" plus the terminator while the length still reports 10.
    const struct {
        SQLRETURN rc;
        double id;
        const char* text;
        SQLLEN length;
    } expected[] = {{SQL_SUCCESS, 1, "alpha", 5},
                    {SQL_SUCCESS, 2, "alpha", SQL_NULL_DATA},  // NULL leaves the buffer alone
                    {SQL_SUCCESS_WITH_INFO, 3, "gamma", 10}};  // cut to the buffer
    for (const auto& row : expected) {
        SCOPED_TRACE(row.id);
        ASSERT_EQ(SQLFetch(stmt), row.rc);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(idLength, SQLLEN(sizeof(double)));
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(textLength, row.length);
    }
    // The truncation on the last fetch left SQLSTATE 01004 on the statement.
    EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), "01004 0 String data, right truncated");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(RecOdbc, GetDataDeliversAValueInPiecesThenNoData) {
    ScriptThreeRows();
    ASSERT_EQ(SQLExecDirect(stmt, Sql("SELECT ID, NAME FROM T"), SQL_NTS), SQL_SUCCESS);
    // With no columns bound, each fetch only moves the cursor, so three fetches reach
    // "gamma-long".
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);  // nothing bound
    const struct {
        SQLRETURN rc;
        const char* piece;
        // The 4-byte buffer takes three characters per call: 10 are left, then 7, then 4, and the
        // last call returns the final "g" with SQL_SUCCESS. After that, SQL_NO_DATA leaves both
        // the buffer and the length as they were.
        SQLLEN length;  // what was left before the call
    } pieces[] = {{SQL_SUCCESS_WITH_INFO, "gam", 10},
                  {SQL_SUCCESS_WITH_INFO, "ma-", 7},
                  {SQL_SUCCESS_WITH_INFO, "lon", 4},
                  {SQL_SUCCESS, "g", 1},
                  {SQL_NO_DATA, "g", 1}};
    char piece[4] = {};
    SQLLEN length = 0;
    for (const auto& p : pieces) {
        SCOPED_TRACE(p.piece);
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), p.rc);
        EXPECT_STREQ(piece, p.piece);
        EXPECT_EQ(length, p.length);
    }
    SQLINTEGER id = 0;
    // A buffer length of 0 is passed for the fixed-size SQL_C_LONG. Column 1 can still be read
    // after column 2 was used up.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 3);
}

TEST_F(RecOdbc, ScriptedFailuresGiveTheirDiagnosticOnceOnTheCallingHandle) {
    // One failure is scripted by call name and one by a SQL pattern whose trailing "*" matches any
    // statement with that prefix.
    RecOdbcFailNext("SQLConnect", "08001", 17, "server not found");
    RecOdbcFailNext("UPDATE T SET*", "23000", 2627, "duplicate key");
    SQLHDBC second = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &second), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(second, Sql("X"), SQL_NTS, Sql("u"), SQL_NTS, Sql("p"), SQL_NTS),
              SQL_ERROR);
    // The diagnostic is on the connection that made the call: there is only one record, and the
    // fixture's own connection has none.
    EXPECT_EQ(Diagnostic(SQL_HANDLE_DBC, second), "08001 17 server not found");
    EXPECT_EQ(Diagnostic(SQL_HANDLE_DBC, second, 2), "(none)");
    EXPECT_EQ(Diagnostic(SQL_HANDLE_DBC, dbc), "(none)");
    // The failed connect left the handle unconnected, so freeing it succeeds, unlike the connected
    // handle in the misuse test.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);  // never connected

    EXPECT_EQ(SQLExecDirect(stmt, Sql("UPDATE T SET A = 1"), SQL_NTS), SQL_ERROR);
    // Both scripted failures have been used, so none are pending.
    EXPECT_EQ(RecOdbcPendingScripts(), 0);
    // ODBC 1 diagnostics: a small buffer cuts the text; each call takes its record away.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[5] = {};
    SQLSMALLINT length = 0;
    // With all three handles given, the record comes from the statement. The 5-byte buffer holds
    // "dupl" plus the terminator, and the length reports all 13 characters of "duplicate key".
    EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "23000");
    EXPECT_EQ(native, 2627);
    EXPECT_STREQ(reinterpret_cast<char*>(message), "dupl");
    EXPECT_EQ(length, 13);
    EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length),
              SQL_NO_DATA);
    // Each scripted failure is used only once, so the same statement now succeeds.
    EXPECT_EQ(SQLExecDirect(stmt, Sql("UPDATE T SET A = 1"), SQL_NTS), SQL_SUCCESS);
}

TEST_F(RecOdbc, MisuseIsReportedAsTheInterfaceReportsIt) {
    // There is no result set to fetch from yet.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), "24000 0 Invalid cursor state");
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // nothing prepared
    EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), "HY010 0 Function sequence error");
    // A connected connection cannot be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);  // still connected
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Disconnecting freed the statement, so its handle is no longer valid.
    EXPECT_EQ(SQLExecDirect(stmt, Sql("SELECT 1"), SQL_NTS), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(Diagnostic(SQL_HANDLE_DBC, dbc), "08003 0 Connection not open");
}

TEST_F(RecOdbc, LogRecordsStatementsAndTheValuesBoundAtEachExecution) {
    // The name is null-terminated (SQL_NTS). recno has no indicator, so its fixed size is used.
    char name[16] = "O'Neil";
    SQLLEN nameIndicator = SQL_NTS;
    SQLINTEGER recno = 42;
    ASSERT_EQ(SQLPrepare(stmt, Sql("UPDATE T SET NAME = ? WHERE R = ?"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, name, 0,
                               &nameIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &recno, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    // The bound buffers are read again at each execution, so the second execution records NULL and
    // -7.
    nameIndicator = SQL_NULL_DATA;
    recno = -7;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);

    // The apostrophe is doubled in the quoted value, and parameters are listed by number.
    EXPECT_STREQ(RecOdbcStatements(),
                 "UPDATE T SET NAME = ? WHERE R = ? [1='O''Neil', 2=42]\n"
                 "UPDATE T SET NAME = ? WHERE R = ? [1=NULL, 2=-7]\n");
    const std::string calls = RecOdbcCalls();
    EXPECT_NE(calls.find("SQLConnect(-3,-3,-3)=0\n"), std::string::npos) << calls;
    // The arguments are the parameter number, SQL_PARAM_INPUT (1), SQL_C_CHAR (1), SQL_VARCHAR
    // (12), size 15, 0 decimals and buffer length 0, each by its ODBC value. SQL_NTS shows as -3
    // in the SQLConnect line.
    EXPECT_NE(calls.find("SQLBindParameter(1,1,1,12,15,0,0)=0\n"), std::string::npos) << calls;

    RecOdbcEntry e{};
    // The two executions are the last two log entries, so count minus 2 is the first one.
    ASSERT_EQ(RecOdbcLogEntry(RecOdbcLogCount() - 2, &e), 0);  // the first execute
    EXPECT_STREQ(e.call, "SQLExecute");
    EXPECT_EQ(e.executed, 1);
    ASSERT_EQ(e.paramCount, 2);
    EXPECT_EQ(e.param[0].sqlType, SQL_VARCHAR);
    EXPECT_EQ(e.param[0].columnSize, 15u);
    EXPECT_EQ(e.param[0].indicator, SQL_NTS);
    // The recorded bytes are the raw value, without the quoting used in the statement log.
    EXPECT_EQ(std::string(e.param[0].bytes, size_t(e.param[0].byteCount)), "O'Neil");
    EXPECT_EQ(e.param[1].cType, SQL_C_LONG);
    EXPECT_EQ(e.param[1].byteCount, 4);
    // An index equal to the count is out of range.
    EXPECT_EQ(RecOdbcLogEntry(RecOdbcLogCount(), &e), -1);
}

TEST_F(RecOdbc, AMarkerWithoutABindingIsRefusedAndQuotedMarksAreNoMarkers) {
    // The pattern "*" matches any statement.
    RecOdbcAddResult("*");
    RecOdbcAddColumn("X", SQL_INTEGER, 10, 0, SQL_NO_NULLS);
    SQLINTEGER one = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &one, 0, nullptr),
        SQL_SUCCESS);
    // Only parameter 1 is bound, so a statement with a second marker is refused.
    const char* const kRefused = "07002 0 COUNT field incorrect: marker 2 has no bound parameter";
    const struct {
        const char* sql;
        SQLRETURN rc;
        const char* diagnostic;
    } cases[] = {
        {"{ ?= call P(?)}", SQL_ERROR, kRefused},
        {"SELECT X FROM T WHERE C = ? AND D = ?", SQL_ERROR, kRefused},
        {"SELECT X FROM T WHERE A = 'it''s?' AND B = \"?\" AND C = ?", SQL_SUCCESS, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(SQLExecDirect(stmt, Sql(c.sql), SQL_NTS), c.rc);
        EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), c.diagnostic);
    }
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    // If a refused execution had used the "*" script, the last statement would find no script and
    // report 0 columns.
    EXPECT_EQ(columns, 1) << "the refused executions took no script";
    EXPECT_STREQ(RecOdbcStatements(),
                 "{ ?= call P(?)} [1=1]\n"
                 "SELECT X FROM T WHERE C = ? AND D = ? [1=1]\n"
                 "SELECT X FROM T WHERE A = 'it''s?' AND B = \"?\" AND C = ? [1=1]\n");
}

TEST_F(RecOdbc, DataAtExecutionParameterIsAskedForAndRecordedAsSent) {
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    // The parameter's buffer pointer is never read. SQLParamData hands it back so the caller can
    // tell which parameter is being asked for.
    SQLPOINTER token = reinterpret_cast<SQLPOINTER>(1);
    ASSERT_EQ(SQLPrepare(stmt, Sql("UPDATE T SET MEMO = ?"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 1, 1,
                               token, 0, &atExec),
              SQL_SUCCESS);
    // Execution stops at the data-at-execution parameter, and the first SQLParamData asks for it.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, token);
    const char bytes[] = {'\x00', '\x7f', '\xff'};
    // The two SQLPutData pieces are joined, 2 bytes then 1.
    ASSERT_EQ(SQLPutData(stmt, const_cast<char*>(bytes), 2), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(stmt, const_cast<char*>(bytes + 2), 1), SQL_SUCCESS);
    EXPECT_EQ(RecOdbcStatements(), std::string());  // nothing ran yet
    // The statement runs and is logged only when SQLParamData completes it, with the binary value
    // shown as the hex of the bytes sent.
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_SUCCESS);
    EXPECT_STREQ(RecOdbcStatements(), "UPDATE T SET MEMO = ? [1=0x007fff]\n");
}

TEST_F(RecOdbc, ProcedureCallReadsItsCatalogueRowsAndReceivesScriptedOutputs) {
    // The catalogue call is matched as the text of its four name arguments joined by commas, with
    // null arguments left empty.
    RecOdbcAddResult("SQLProcedureColumns(,dbo,P,)");
    RecOdbcAddColumn("COLUMN_NAME", SQL_VARCHAR, 128, 0, SQL_NO_NULLS);
    RecOdbcAddColumn("COLUMN_TYPE", SQL_SMALLINT, 5, 0, SQL_NO_NULLS);
    for (const char* row : {"@IN_CODE", "@OUT_TOTAL"}) {
        RecOdbcAddRow();
        RecOdbcAddValue(row);
        // The type column is chosen by the second character of the name: 1 for the input argument
        // and 4 for the output one, as SQL_PARAM_INPUT and SQL_PARAM_OUTPUT.
        RecOdbcAddValue(row[1] == 'I' ? "1" : "4");
    }
    RecOdbcAddResult("{ call dbo.P(?,?) }");
    // Parameter 2's output text is converted into the bound SQL_C_DOUBLE at SQLExecute and gives a
    // length of 8.
    RecOdbcSetOutput(2, "12.5");

    // The name lengths are given as counts (3 and 1), not as SQL_NTS.
    ASSERT_EQ(SQLProcedureColumns(stmt, nullptr, 0, Sql("dbo"), 3, Sql("P"), 1, nullptr, 0),
              SQL_SUCCESS);
    SQLSMALLINT type = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SHORT, &type, 0, &length), SQL_SUCCESS);
    for (SQLSMALLINT expected : {1, 4}) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(type, expected);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);

    char code[] = "A1";
    double total = 0;
    SQLLEN totalLength = 0;
    ASSERT_EQ(SQLPrepare(stmt, Sql("{ call dbo.P(?,?) }"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2, 0, code, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 8, 0, &total, 8,
                               &totalLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(total, 12.5);
    EXPECT_EQ(totalLength, 8);
    // The output parameter is logged as OUT, not by its value.
    EXPECT_STREQ(RecOdbcStatements(),
                 "SQLProcedureColumns(,dbo,P,)\n{ call dbo.P(?,?) } [1='A1', 2=OUT]\n");
}

TEST_F(RecOdbc, InfoAnswersAndScriptedWarningsLetTheCallSucceed) {
    // Only the DBMS name is scripted. The driver and data source names come from the library file
    // and from the connection made in SetUp.
    RecOdbcSetInfoText(SQL_DBMS_NAME, "Microsoft SQL Server");
    const struct {
        SQLUSMALLINT type;
        SQLSMALLINT capacity;
        SQLRETURN rc;
        const char* text;
        SQLSMALLINT length;
    } cases[] = {{SQL_DRIVER_NAME, 256, SQL_SUCCESS, "libgmrecodbc.so", 15},
                 {SQL_DATA_SOURCE_NAME, 256, SQL_SUCCESS, "MSSQL_ALIAS", 11},
                 {SQL_DBMS_NAME, 10, SQL_SUCCESS_WITH_INFO, "Microsoft", 20},
                 {SQL_SERVER_NAME, 256, SQL_ERROR, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        char text[256] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(dbc, c.type, text, c.capacity, &length), c.rc);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, c.length);
    }
    // The last case's failure is the one left on the connection.
    EXPECT_EQ(Diagnostic(SQL_HANDLE_DBC, dbc), "HY096 0 Information type out of range");

    // A scripted warning still lets the statement run and be logged, returning
    // SQL_SUCCESS_WITH_INFO.
    RecOdbcWarnNext("SQLExecDirect", "01000", 5701, "Changed database context");
    EXPECT_EQ(SQLExecDirect(stmt, Sql("USE db"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), "01000 5701 Changed database context");
    EXPECT_STREQ(RecOdbcStatements(), "USE db\n");
}

TEST_F(RecOdbc, ScriptedNoRowsAnswersNoDataOnceForItsStatement) {
    RecOdbcNoRowsNext("UPDATE T*");
    // "UPDATE U" does not have the prefix "UPDATE T", so it does not use the script.
    EXPECT_EQ(SQLExecDirect(stmt, Sql("UPDATE U SET A = 1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, Sql("UPDATE T SET A = 1"), SQL_NTS), SQL_NO_DATA);
    // The no-data answer was used once, so the same statement now succeeds.
    EXPECT_EQ(SQLExecDirect(stmt, Sql("UPDATE T SET A = 1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(RecOdbcPendingScripts(), 0);
}

TEST(RecOdbcLibrary, ExportsEveryEntryPointAndTheVariantLacksOnlySQLConnect) {
    void* full = dlopen(GM_RECODBC_PATH, RTLD_NOW | RTLD_LOCAL);
    void* variant = dlopen(GM_RECODBC_NOCONNECT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(full, nullptr) << dlerror();
    ASSERT_NE(variant, nullptr) << dlerror();
    for (const char* name : kAllEntryPoints) {
        SCOPED_TRACE(name);
        EXPECT_NE(dlsym(full, name), nullptr);
        // A name is missing from the variant exactly when it is SQLConnect.
        EXPECT_EQ(dlsym(variant, name) == nullptr, std::strcmp(name, "SQLConnect") == 0);
    }
    dlclose(variant);
    dlclose(full);
}

}  // namespace
