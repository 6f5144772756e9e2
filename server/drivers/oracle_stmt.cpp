// The Oracle statement's executions over its cursor: direct execution with the read-only refusal,
// prepared statements run with the record number, result columns bound into the row buffer,
// fetches, long values read and written, procedure calls and bound inserts and updates.
#include <cstring>
#include <string>
#include <vector>

#include "lib_base/gmlassert.h"
#include "lib_base/printer.h"
#include "lib_common/retcodes.h"
#include "server/drivers/oracle.h"
#include "server/isam/dbprocess.h"
#include "server/isam/session.h"
#include "server/tables/dbtable.h"

namespace {

constexpr const char* kPreparedText = "#EXEC_PREPARED_STMT#";
constexpr const char* kExecParamRoutine = "tOracleStmt::ExecParam";
constexpr const char* kSPRoutine = "tOracleStmt::SPExec";
// A value longer than this is sent behind a header of kLongValueHeaderSize bytes: the two-byte
// kLongValueMark, then the four-byte length, then the value itself.
constexpr i32 kLongValueLimit = 65535;  // longer values carry the long-value header

}  // namespace

// The cursor comes from the connection's OCI layer, so the statement drives OCI 7 or OCI 8 through
// the same calls.
tOracleStmt::tOracleStmt(tOracleConnection* connection)
    : tStatement(connection),
      oracle(*connection),
      oci(&connection->GetOCI()),
      cursor(oci->NewStmt()) {}

// Close releases the cursor and the values and scratch its binds point into, then clears the
// session's last statement.
tOracleStmt::~tOracleStmt() { tOracleStmt::Close(); }

void* tOracleStmt::GetHandle() { return cursor->GetCursor(); }

// A statement is recorded only when there is a session and the current process has thread
// information.
void tOracleStmt::NoteStatement(const char* sql, const char* routine) {
    tDBSession* session = oracle.GetDBServer();
    if (session && DBProcess().GetThreadInfo()) session->SetLastStatement(routine, sql);
}

void tOracleStmt::OpLog(const char* routine, const char* sql) {
    if (oracle.IsOpLog()) oracle.OpLogStmt(routine, sql);
}

// Both failure fields are reset here, so BindResult's check of lastOCICode reflects only this run.
void tOracleStmt::Begin(const char* routine, const char* sql, bool noteStatement) {
    if (oracle.IsTraced()) oracle.TraceStart(routine);
    lastFailure = 0;
    lastOCICode = 0;
    if (noteStatement) NoteStatement(sql, routine);
}

// Always returns false, so a caller can both report a failure and set its result in one step.
bool tOracleStmt::Fail(const char* routine, const char* sql, u8 report) {
    lastOCICode = cursor->GetRC();
    lastFailure = oracle.HandleError(this, routine, sql, lastOCICode, report);
    return false;
}

// bindColumns goes back to 1 so the next run describes and binds its result columns again. opened
// goes to 0 so StartPreparedRun refuses until Prepare runs again.
void tOracleStmt::CloseCursor() {
    cursor->Close();
    // Only now that no bind of the cursor points into them.
    boundValues.reset();
    scratch.clear();
    bindColumns = 1;
    opened = 0;
}

void tOracleStmt::Open(u8) {
    // A statement opened again is a new one: nothing prepared, bound or described stays.
    if (cursor->IsOpened()) CloseCursor();
    if (cursor->Open()) return;
    lastOCICode = cursor->GetRC();
    lastFailure = oracle.HandleError(this, "tOracleStmt::Open", nullptr, lastOCICode, 1);
}

void tOracleStmt::Close() {
    CloseCursor();
    tDBSession* session = oracle.GetDBServer();
    if (session && DBProcess().GetThreadInfo()) session->ClearLastStatement();
}

// The read-only refusal applies only to statements that are not SELECTs, and it comes before
// Begin, so nothing is traced or recorded for a refused statement.
bool tOracleStmt::ExecDirect(const char* sql, const char* routine, u8 report) {
    if (!oracle.IsConnected()) {
        oracle.SetError(RC_FAILED, routine, "Invalid statement execute - NO DB CONNECTION.",
                        nullptr);
        return false;
    }
    const bool traced = oracle.IsTraced();
    const bool isQuery = IsSelect(sql);
    if (oracle.IsReadOnly() && !isQuery) {
        tString message("Invalid statement execute due READONLY connection. STMT (");
        message += sql;
        message += ")";
        oracle.SetError(RC_FAILED, routine, message, nullptr);
        return false;
    }
    Begin(routine, sql, true);
    bool result = false;
    // Only a query is described and has its result columns bound. Any other statement succeeds
    // only if no OCI code was recorded.
    if (cursor->ParseExec(sql)) {
        result = BindResult(isQuery);
        if (result && traced) oracle.TraceEnd(sql);
    } else {
        lastOCICode = cursor->GetRC();
        // With report 0 the error text is only gathered, not handled and reported.
        lastFailure = report ? oracle.HandleError(this, routine, sql, lastOCICode, report)
                             : oracle.GetErrorText(this);
        Close();
    }
    OpLog(routine, sql);
    return result;
}

bool tOracleStmt::ExecWithRecno(const char* sql, f64 recno, const char* routine) {
    // The record number is turned into text before the connection check, and the cursor's bind
    // points at recnoText.
    RecnoToStr(recno, recnoText);
    if (!oracle.IsConnected()) return false;
    const bool traced = oracle.IsTraced();
    Begin(routine, sql, true);
    bool result = false;
    Open(0);
    // Open leaves the cursor unopened on failure and has already set the error, so there is
    // nothing more to report here.
    if (!cursor->IsOpened()) {
        // Open reported it.
    } else if (!cursor->Parse(sql) || !cursor->BindStringParam(recnoText)) {
        Fail(routine, sql, 1);
    } else if (!cursor->Execute()) {
        Fail(routine, sql, 1);
        Close();
    } else {
        result = BindResult(1);
    }
    if (traced) oracle.TraceResult(sql, recnoText);
    OpLog(routine, sql);
    return result;
}

// The statement is recorded under Prepare's own routine name rather than the caller's. Setting
// opened is what later lets StartPreparedRun accept a run.
bool tOracleStmt::Prepare(const char* sql, const char* routine) {
    if (!oracle.IsConnected()) return false;
    Begin(routine, sql, false);
    NoteStatement(sql, "tOracleStmt::Prepare");
    bool result = false;
    Open(0);
    if (!cursor->IsOpened()) {
        // Open reported it.
    } else if (!cursor->Parse(sql)) {
        Fail("tOracleStmt::Prepare", sql, 1);
    } else {
        if (oracle.IsTraced()) oracle.TraceEnd(sql);
        opened = 1;
        result = true;
    }
    OpLog(routine, sql);
    return result;
}

// An unprepared statement is refused with only a printed message: no error is set and lastFailure
// keeps its value.
bool tOracleStmt::StartPreparedRun(const char* routine) {
    if (!oracle.IsConnected()) return false;
    if (!opened) {
        BasePrintf("tOracleStmt ERROR : Cannot execute non-prepared Statement\n");
        return false;
    }
    Begin(routine, nullptr, false);
    return true;
}

// The record number is bound again on each run. Any failure closes the cursor, so the statement
// must be prepared again before another run.
bool tOracleStmt::ExecRecnoStmt(const char* sql, f64 recno, const char* routine) {
    if (!StartPreparedRun(routine)) return false;
    RecnoToStr(recno, recnoText);
    bool result = false;
    if (!cursor->BindStringParam(recnoText) || !cursor->Execute()) {
        Fail(routine, sql, 1);
    } else if (bindColumns) {
        // The first run binds the result columns; later runs fetch into the same ones.
        result = BindResult(1);
        if (result) bindColumns = 0;
    } else {
        result = true;
    }
    if (!result) Close();
    if (result && oracle.IsTraced()) oracle.TraceRecno(sql, recno);
    OpLog(routine, sql);
    return result;
}

// No result columns are described or bound, so this suits statements that return no rows.
bool tOracleStmt::ExecSqlStmt(const char* routine) {
    if (!StartPreparedRun(routine)) return false;
    bool result = true;
    if (!cursor->Execute()) {
        result = Fail(routine, kPreparedText, 1);
        Close();
    } else if (oracle.IsTraced()) {
        oracle.TraceEnd(kPreparedText);
    }
    OpLog(routine, kPreparedText);
    return result;
}

bool tOracleStmt::ReleasePreparedStmt() { return true; }

// Success here depends on lastOCICode when bind is 0 or Describe finds no columns.
bool tOracleStmt::BindResult(u8 bind) {
    if (bind) {
        const i16 count = cursor->Describe();
        if (count > 0) return BindCols(count);
    }
    return lastOCICode == 0;
}

// Column storage is reallocated only when a statement has more columns than any earlier one.
// AssignFields sums the column lengths into total, and the row buffer gets one byte more. For
// example, columns of 10 and 20 bytes give a rowSize of 30 and a buffer of at least 31.
bool tOracleStmt::BindCols(i16 count) {
    if (count > allocatedColumns) {
        FreeColumns();
        AllocColumns(count);
    }
    columnCount = count;
    i32 total = 0;
    cursor->AssignFields(count, GetColumns(), total, indicators.get());
    rowSize = total;
    if (rowBuffer.GetSize() < static_cast<u32>(total) + 1) rowBuffer.SetSize(total + 1);
    return cursor->Define(count, GetColumns(), columnCount, rowBuffer.GetText(), indicators.get());
}

bool tOracleStmt::Fetch() {
    if (rowSize > 0) rowBuffer.Fill(0, rowSize);  // every text column ends at a zero byte
    const bool result = cursor->Fetch();
    // The library writes into the row buffer by the lengths it was given: a damaged guard
    // raises here, at the fetch that overran, rather than later where the buffer is freed.
    rowBuffer.SetLocation(__FILE__, __LINE__);
    if (oracle.IsOpLog()) {
        oracle.OpLogMsg("tOracleStmt::Fetch", result ? "Fetch OK" : "Fetch FALSE");
    }
    return result;
}

bool tOracleStmt::GetBlob(const char* sql, void* buffer, i32& length) {
    const char* routine = "tOracleStmt::GetBlob";
    const bool traced = oracle.IsTraced();
    if (traced) oracle.TraceStart(routine);
    NoteStatement(sql, routine);
    bool result = true;
    if (!cursor->GetBlob(sql, buffer, length)) {
        result = Fail(routine, sql, 1);
        Close();
    } else if (traced) {
        oracle.TraceEnd(sql);
    }
    OpLog(routine, sql);
    return result;
}

// Kind 10 binds the value as a BLOB and kind 11 as a CLOB. Only the first '?' in the statement
// becomes a bind marker.
bool tOracleStmt::ExecParam(const char* sql, const void* data, i32 length, i16 kind) {
    GML_ASSERT(kind == 10 || kind == 11, "*** INVALID EXECPARAM TYPE ***");
    std::string text(sql);
    const size_t mark = text.find('?');
    if (mark == std::string::npos) {
        tString message("No parameter marker in the statement. STMT (");
        message += sql;
        message += ")";
        oracle.SetError(RC_FAILED, kExecParamRoutine, message, nullptr);
        lastFailure = RC_FAILED;
        return false;
    }
    // "= ?" becomes "=:1": the blank before the marker gives way.
    if (mark > 0 && text[mark - 1] == ' ') {
        // For example, "UPDATE t SET c = ?" becomes "UPDATE t SET c =:1", and "c=?" becomes
        // "c=:1".
        text.replace(mark - 1, 2, ":1");
    } else {
        text.replace(mark, 1, ":1");
    }
    Begin(kExecParamRoutine, text.c_str(), true);
    bool result = false;
    Open(0);
    if (!cursor->IsOpened()) {
        // Open reported it.
    } else if (!cursor->Parse(text.c_str())) {
        Fail(kExecParamRoutine, text.c_str(), 1);
    } else {
        // Declared outside the if so that the copied value, which the bind points into, stays
        // alive through Execute. For example, a 70000-byte value is sent as 70000 plus
        // kLongValueHeaderSize bytes.
        std::vector<char> marked;
        if (length > kLongValueLimit) {
            marked.resize(static_cast<size_t>(length) + kLongValueHeaderSize);
            const u16 markBytes = kLongValueMark;
            const u32 size = static_cast<u32>(length);
            std::memcpy(marked.data(), &markBytes, 2);
            std::memcpy(marked.data() + 2, &size, 4);
            std::memcpy(marked.data() + kLongValueHeaderSize, data, static_cast<size_t>(length));
            data = marked.data();
            length += kLongValueHeaderSize;
        }
        const bool bound =
            kind == 10 ? cursor->BindBlobParam(data, length) : cursor->BindClobParam(data, length);
        if (!bound) {
            Fail(kExecParamRoutine, text.c_str(), 1);
        } else if (!cursor->Execute()) {
            Fail(kExecParamRoutine, text.c_str(), 1);
            Close();
        } else {
            result = true;
            if (oracle.IsTraced()) oracle.TraceEnd(text.c_str());
        }
    }
    OpLog(kExecParamRoutine, text.c_str());
    return result;
}

i16 tOracleStmt::SPExec(const char* name, const char* second, tArray<tDATAField>& inputs,
                        tArray<tDATAField>& outputs) {
    // Only two result codes are handled here: bad arguments become an error carrying the cursor's
    // own message, and a failed call goes through the usual OCI error handling. Every other code
    // is returned unchanged.
    const i16 result = cursor->SPExec(name, second, inputs, outputs);
    if (result == kSPExecBadArguments) {
        oracle.SetError(RC_FAILED, kSPRoutine, cursor->GetMessage(), nullptr);
    } else if (result == kSPExecCallFailed) {
        Fail(kSPRoutine, name, 1);
    }
    return result;
}

bool tOracleStmt::ExecSpecial(const char* sql, tArray<tBindParam>& params, const char* routine,
                              u8 report) {
    if (!oracle.IsConnected()) return false;
    Begin(routine, sql, true);
    bool result = false;
    Open(0);
    if (!cursor->IsOpened()) {
        // Open reported it.
    } else if (!cursor->Parse(sql)) {
        Fail(routine, sql, report);
    } else {
        // With no parameters the statement runs as it is. Each parameter is bound at its 0-based
        // index, matching the ":1", ":2" markers in order.
        bool bound = params.Count() == 0;
        for (i32 i = 0; i < params.Count(); ++i) {
            tBindParam& p = *params.Get(i);
            char* text = static_cast<char*>(p.value);
            switch (p.type) {
                case 'C':
                    bound = cursor->BindStringParamAt(text, p.length, i);
                    break;
                case 'D':
                    // A date is sent as exactly 8 characters and a logical as 1. A text is sent
                    // with the length stored in its parameter.
                    bound = cursor->BindStringParamAt(text, 8, i);
                    break;
                case 'L':
                    bound = cursor->BindStringParamAt(text, 1, i);
                    break;
                case 'N':
                    bound = cursor->BindDoubleParamAt(static_cast<f64*>(p.value), i);
                    break;
                default:
                    break;  // binds nothing; the previous outcome stands
            }
            if (!bound) break;
        }
        if (!bound) {
            Fail(routine, sql, report);
        } else if (!cursor->Execute()) {
            Fail(routine, sql, report);
            Close();
        } else {
            // Describing an INSERT or UPDATE finds no columns, so the result then rests on
            // lastOCICode staying 0 since Begin.
            result = BindResult(1);
            if (result && oracle.IsTraced()) oracle.TraceEnd(sql);
        }
    }
    OpLog(routine, sql);
    return result;
}
