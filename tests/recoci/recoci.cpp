// The recording OCI library's script and log: the control functions that tests call, the script
// file and log file that drive it from outside a test program, and the helpers both call sets use.
#pragma GCC visibility push(default)
#include "tests/recoci/recoci.h"
#pragma GCC visibility pop

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/recoci/recoci_internal.h"

namespace recoci {

// These four have external linkage in the recoci namespace, unlike the file-local state below.
// lock guards all of the script and log state.
std::mutex lock;
// Results are kept in the order they were added. TakeNextResult removes the first one whose
// pattern matches, which is not always the front.
std::deque<tResult> results;
// Scripted error texts by code. ErrorText checks these first, and a later script with the same
// code replaces the earlier text.
std::map<int, std::string> errorTexts;
// Argument lists by procedure name, filled by RecOciAddProcedure and RecOciAddArgument.
std::map<std::string, std::vector<tArgument>> procedures;

namespace {

// Scripted failures and answers waiting to be used. Each one is used once by TakeFailure.
std::vector<tFailure> failures;
// The procedure that RecOciAddArgument adds to. It is empty until a procedure is added.
std::string currentProcedure;
std::string calls;
// RecOciCalls returns a pointer into this copy, so later Record calls that append to calls do not
// change the text the caller holds.
std::string callsCopy;
std::string logPath;
// A one-shot flag, cleared by TakeOverrun.
bool overrunNextFetch = false;

// Columns, rows and values must follow an added result. Without one the library aborts and does
// not guess. Callers hold lock.
tResult& Current() {
    if (results.empty()) {
        std::fprintf(stderr, "recoci: no result to add to\n");
        std::abort();
    }
    return results.back();
}

// Takes lock itself, so callers must not already hold it. A code of 0 records no text, and a null
// text is stored as empty.
void AddFailure(const char* target, int code, int answer, const char* text) {
    std::lock_guard<std::mutex> hold(lock);
    failures.push_back(tFailure{target, code, answer});
    if (code != 0) errorTexts[code] = text ? text : "";
}

// One tab-separated line of the script file; false for a line it cannot read.
bool AddScriptLine(const std::vector<std::string>& parts) {
    // A missing field reads as an empty string, and atoi turns a missing or non-numeric field into
    // 0.
    auto at = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    auto number = [&](size_t i) { return std::atoi(at(i).c_str()); };
    const std::string& kind = parts[0];
    if (kind == "RESULT") {
        RecOciAddResult(at(1).c_str());
    } else if (kind == "COLUMN" && !results.empty()) {
        RecOciAddColumn(at(1).c_str(), number(2), number(3));
    } else if (kind == "ROW" && !results.empty() &&
               parts.size() - 1 == results.back().columns.size()) {
        RecOciAddRow();
        for (size_t i = 1; i < parts.size(); ++i) {
            RecOciAddValue(parts[i] == "\\N" ? nullptr : parts[i].c_str());
        }
    } else if (kind == "FAIL") {
        RecOciFailNext(at(1).c_str(), number(2), at(3).c_str());
    } else if (kind == "ANSWER") {
        RecOciAnswerNext(at(1).c_str(), number(2), number(3), at(4).c_str());
    } else if (kind == "PROCEDURE") {
        RecOciAddProcedure(at(1).c_str());
    } else if (kind == "ARGUMENT") {
        RecOciAddArgument(at(1).c_str(), number(2), number(3));
    } else {
        return false;
    }
    return true;
}

// Empty lines and lines starting with '#' are skipped, and fields are split on tabs. An unreadable
// file or line aborts the program.
void LoadScriptFile(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "recoci: cannot read the script %s\n", path);
        std::abort();
    }
    std::string line;
    // number counts every line, including the skipped ones, so the reported number matches the
    // line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::stringstream fields(line);
        std::string part;
        while (std::getline(fields, part, '\t')) parts.push_back(part);
        if (!AddScriptLine(parts)) {
            std::fprintf(stderr, "recoci: %s:%d: cannot read the line\n", path, number);
            std::abort();
        }
    }
}

// This object is built while the library loads, before any test code runs. It is defined after the
// containers it fills, so within this file they are constructed first.
struct tStartup {
    tStartup() {
        if (const char* log = std::getenv("GM_RECOCI_LOG")) logPath = log;
        if (const char* script = std::getenv("GM_RECOCI_SCRIPT")) LoadScriptFile(script);
    }
} startup;

}  // namespace

// Builds a line such as "call(args)=0", appends it to the in-memory log and, when a log file is
// set, opens that file in append mode for each line. It takes no lock and returns result so that
// callers can return through it.
int Record(const std::string& call, const std::string& args, int result) {
    const std::string line = call + "(" + args + ")=" + std::to_string(result) + "\n";
    calls += line;
    if (!logPath.empty()) std::ofstream(logPath, std::ios::app) << line;
    return result;
}

// Takes the first pending entry, in the order added, whose target is the call name or, when SQL is
// given, matches the SQL. For example, "UPDATE T*" is taken by "UPDATE T SET A = 1". The entry is
// removed.
bool TakeFailure(const std::string& call, const std::string* sql, tFailure& failure) {
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->target == call || (sql && Matches(it->target, *sql))) {
            failure = *it;
            failures.erase(it);
            return true;
        }
    }
    return false;
}

bool TakeNextResult(const std::string& sql, tResult& result) {
    for (auto it = results.begin(); it != results.end(); ++it) {
        if (Matches(it->pattern, sql)) {
            result = *it;
            results.erase(it);
            return true;
        }
    }
    return false;
}

// When nothing matches, the result is empty, with no columns and no rows.
tResult TakeResult(const std::string& sql) {
    tResult result{};
    TakeNextResult(sql, result);
    return result;
}

// "*" matches anything. A trailing "*" compares only the text before it: "UPDATE T*" checks the
// first 8 characters, and a shorter SQL never matches. Any other pattern must be equal.
bool Matches(const std::string& pattern, const std::string& sql) {
    if (pattern == "*") return true;
    if (!pattern.empty() && pattern.back() == '*') {
        return sql.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == sql;
}

// A negative length means the text is null-terminated.
std::string Text(const char* text, int length) {
    if (!text) return "";
    return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

std::string ErrorText(int code) {
    // The texts of the errors that the library raises by itself, unless scripted otherwise.
    static const std::map<int, std::string> own = {
        {1403, "no data found"},
        {1405, "fetched column value is NULL"},
        {1406, "fetched column value was truncated"},
        {4043, "object does not exist"},
        {24315, "illegal attribute type"},
        {24333, "zero iteration count"},
        {24334, "no descriptor for this position"},
        {24338, "statement handle not executed"},
    };
    // Scripted texts come before the library's own texts. An unknown code still gives a line, for
    // example "ORA-01234: message 1234 not found".
    const std::string* known = nullptr;
    if (errorTexts.count(code)) known = &errorTexts.at(code);
    if (!known && own.count(code)) known = &own.at(code);
    // snprintf cuts a text that does not fit in 600 bytes.
    char text[600];
    if (known) {
        std::snprintf(text, sizeof text, "ORA-%05d: %s", code, known->c_str());
    } else {
        std::snprintf(text, sizeof text, "ORA-%05d: message %d not found", code, code);
    }
    return text;
}

std::string BindText(const tBind& bind) {
    // A negative length counts as 0 bytes, but the fallback text at the end prints the raw length.
    if (!bind.value) return "NULL";
    const char* bytes = static_cast<const char*>(bind.value);
    const size_t length = bind.length > 0 ? static_cast<size_t>(bind.length) : 0;
    if (bind.type == 4 && bind.length == 8) {
        double number = 0;
        std::memcpy(&number, bytes, sizeof number);
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", number);
        return text;
    }
    // Type 5 stops at the first NUL within the length: "AB", NUL, "CD" with length 5 gives 'AB'.
    if (bind.type == 5) return "'" + std::string(bytes, strnlen(bytes, length)) + "'";
    if (bind.type == 1 || bind.type == 96) return "'" + std::string(bytes, length) + "'";
    // A 7-byte type 12 value prints each byte as a number, such as date(1,2,3,4,5,6,7).
    if (bind.type == 12 && length == 7) {
        std::string text = "date(";
        for (size_t i = 0; i < length; ++i) {
            text += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
        }
        return text + ")";
    }
    return "<" + std::to_string(bind.length) + " bytes>";
}

// The map is ordered by position, so the result reads " [1=...] [2=...]", each entry with a
// leading space.
std::string JoinBinds(const std::map<int, tBind>& binds) {
    std::string text;
    for (const auto& bind : binds) {
        text += " [" + std::to_string(bind.first) + "=" + BindText(bind.second) + "]";
    }
    return text;
}

bool TakeOverrun() {
    const bool overrun = overrunNextFetch;
    overrunNextFetch = false;
    return overrun;
}

}  // namespace recoci

using namespace recoci;

extern "C" {

// Clears the scripts, error texts, procedures, the overrun flag and the in-memory log. The log
// file path and the file's contents are kept.
void RecOciReset(void) {
    std::lock_guard<std::mutex> hold(lock);
    results.clear();
    failures.clear();
    errorTexts.clear();
    procedures.clear();
    currentProcedure.clear();
    overrunNextFetch = false;
    calls.clear();
}

// Columns, rows and values added after this go to this result.
void RecOciAddResult(const char* sqlPattern) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(tResult{sqlPattern, {}, {}});
}

void RecOciAddColumn(const char* name, int oracleType, int size) {
    std::lock_guard<std::mutex> hold(lock);
    Current().columns.push_back(tColumn{name, oracleType, size});
}

void RecOciAddRow(void) {
    std::lock_guard<std::mutex> hold(lock);
    Current().rows.emplace_back();
}

// Aborts when there is no row or the row already has a value for every column. A null pointer
// gives a NULL value, and the bytes are copied.
void RecOciAddValueBytes(const void* bytes, size_t length) {
    std::lock_guard<std::mutex> hold(lock);
    tResult& result = Current();
    if (result.rows.empty() || result.rows.back().size() >= result.columns.size()) {
        std::fprintf(stderr, "recoci: value beyond the columns or without a row\n");
        std::abort();
    }
    tValue value;
    value.isNull = bytes == nullptr;
    if (bytes) value.bytes.assign(static_cast<const char*>(bytes), length);
    result.rows.back().push_back(value);
}

// The length comes from strlen, so a text value stops at its first NUL. RecOciAddValueBytes takes
// the length explicitly.
void RecOciAddValue(const char* text) { RecOciAddValueBytes(text, text ? std::strlen(text) : 0); }

void RecOciFailNext(const char* target, int code, const char* text) {
    AddFailure(target, code, kDefaultAnswer, text);
}

void RecOciAnswerNext(const char* target, int answer, int code, const char* text) {
    AddFailure(target, code, answer, text);
}

// Adding a name again clears its earlier arguments.
void RecOciAddProcedure(const char* name) {
    std::lock_guard<std::mutex> hold(lock);
    currentProcedure = name;
    procedures[name].clear();
}

void RecOciAddArgument(const char* name, int oracleType, int mode) {
    std::lock_guard<std::mutex> hold(lock);
    procedures[currentProcedure].push_back(tArgument{name, oracleType, mode});
}

void RecOciOverrunNextFetch(void) {
    std::lock_guard<std::mutex> hold(lock);
    overrunNextFetch = true;
}

const char* RecOciCalls(void) {
    std::lock_guard<std::mutex> hold(lock);
    callsCopy = calls;
    return callsCopy.c_str();
}

// Only the in-memory log is cleared. The log file is not touched.
void RecOciClearLog(void) {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
}

}  // extern "C"
