// The filter engine: finds the expression inside the client's quotes, scans and parses it with
// the tables built from the embedded images, and emits the tree's SQL.
#include "server/filter/filterengine.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "lib_base/gmlassert.h"
#include "server/filter/filterparser.h"
#include "server/filter/ssresource.h"

namespace {

// The longest a dialect writes one character of a literal (" || CHR(39) || " and the like).
constexpr size_t kRoomPerCharacter = 16;

// A table over the embedded image of that name, or null when it could not be built.
template <class Table>
std::unique_ptr<Table> TableFromImage(const char* name) {
    const SSResource* image = ssFindResource(name);
    if (!image) return nullptr;
    try {
        return std::make_unique<Table>(image->data, image->size, name);
    } catch (const std::exception&) {
        return nullptr;
    } catch (tAssertException* e) {
        std::unique_ptr<tAssertException> owned(e);  // thrown by pointer: the catcher deletes it
        return nullptr;
    }
}

}  // namespace

tFilterEngine::tFilterEngine(tFilterOwner& owner, char* text)
    : text(text),
      owner(owner),
      lexTable(TableFromImage<SSLexTable>("filter.dfa")),
      yaccTable(TableFromImage<SSYaccTable>("filter.llr")) {}

tFilterEngine::~tFilterEngine() = default;

void tFilterEngine::Translate(tString& out) {
    char* first = std::strchr(text, '\'');
    if (!first) return;
    *std::strrchr(text, '\'') = '\0';
    try {
        // Written apart and appended whole: an error part-way leaves no cut condition in out.
        tString sql;
        const bool complete = Run(first + 1, sql);
        out += sql;
        translated = complete;
    } catch (tAssertException* e) {
        std::unique_ptr<tAssertException> owned(e);  // thrown by pointer: the catcher deletes it
    } catch (...) {
        // A filter that does not scan or parse, or an error while emitting: not translated.
    }
}

bool tFilterEngine::Run(const char* expression, tString& sql) {
    if (!lexTable || !yaccTable) return false;
    SSLexStringConsumer consumer(expression, SSLexConsumer::kMultiByte);
    filterLexClass lexer(consumer, *lexTable);
    filterYaccClass parser(lexer, *yaccTable, owner);
    if (parser.parse() || !parser.HasRoot()) return false;
    // Room at once for a condition whose every character became a character function: a string
    // grows only by what each append needs, so a long one would be copied again and again.
    const size_t room = kRoomPerCharacter * std::strlen(expression) + 64;
    sql.Reserve(static_cast<i32>(std::min<size_t>(room, tString::kMaxCapacity)));
    parser.EmitSQL(sql);
    return parser.IsFullyTranslated();
}
