// The SQL of the filter's nodes, the fallback term, and the walks over AND and OR lists.
#include "server/filter/filternodes.h"

#include <utility>
#include <vector>

#include "server/filter/filterowner.h"
#include "server/filter/filterrelations.h"
#include "server/tables/dbtable.h"

namespace {

constexpr u8 kMemoType = 'M';

}  // namespace

// A memo field is one whose type letter is 'M'; for fields of types M, C and N the term is the C
// field's name on both sides of "=".
void tFilterElement::EmitFallback(tString& out) {
    // A memo column may hold NULL, which fails every comparison, and some databases cannot
    // compare one at all: the term takes the first field that is no memo.
    const tTableDefinition* table = GetOwner().GetFilterTable();
    const char* name = nullptr;
    for (i32 i = 0; i < table->GetFieldCount() && !name; ++i) {
        const tField* field = table->GetField(i);
        if (field->GetType() != kMemoType) name = field->GetName();
    }
    if (name) {
        out += name;
        out += "=";
        out += name;
    } else {
        out += "1=1";
    }
    // The flag is cleared even though text was written, so the translation reports the filter as
    // not fully translated.
    SetTranslated(false);
}

void tFilterElement::KeepOrFallback(tString& out, i32 mark, bool translatedWork) {
    SetTranslated(translatedWork);
    if (translatedWork) return;
    // Cuts out back to its length before this node began, so a half-written piece such as "A > "
    // does not stay in front of the fallback term.
    out.ReleaseBuffer(mark);
    EmitFallback(out);
}

tFLTMain::tFLTMain(tFilterOwner& owner, tFilterNodePtr expression)
    : tFilterElement(owner), expression(std::move(expression)) {}

// The whole filter's flag is simply the top expression's.
void tFLTMain::EmitSQL(tString& out) { SetTranslated(expression->AppendSQL(out)); }

void tFLTMain::CollectRelations(tRelationRef& list) {
    expression->CollectRelations(list);
    // Pairing runs only after every term of the top AND list has been collected, since a pair may
    // come from any two of them.
    PairRangeRelations(list);
}

tFLTLogic::tFLTLogic(tFilterOwner& owner, tFilterNodePtr left, tFilterNodePtr right,
                     const char* joiner, bool conjunction)
    : tFilterElement(owner),
      left(std::move(left)),
      right(std::move(right)),
      joiner(joiner),
      conjunction(conjunction) {}

tFLTLogic::~tFLTLogic() {
    // Each list node down the right side is unhooked before it goes, so no destructor recurses
    // along the list.
    tFilterNodePtr rest = std::move(right);
    while (auto* logic = dynamic_cast<tFLTLogic*>(rest.get())) {
        // The next node is taken out before the assignment destroys the current one, so each node
        // dies with an empty right side.
        tFilterNodePtr after = std::move(logic->right);
        rest = std::move(after);
    }
}

void tFLTLogic::EmitSQL(tString& out) {
    std::vector<tFLTLogic*> chain;
    tFilterElement* node = this;
    // The chain is walked down its right side instead of by recursion: each list node writes its
    // left operand and its own joiner, so left operands A and B with a last right C give "A AND B
    // AND C".
    while (auto* logic = dynamic_cast<tFLTLogic*>(node)) {
        chain.push_back(logic);
        logic->left->EmitSQL(out);
        out += logic->joiner;
        node = logic->right.get();
    }
    node->EmitSQL(out);
    // Each list node is translated when its left side and everything right of it are.
    bool translated = node->IsTranslated();
    // The flags are settled from the right end back: if B failed, the node holding B and every
    // node above it are untranslated, even where A translated.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        translated = translated && (*it)->left->IsTranslated();
        (*it)->SetTranslated(translated);
    }
}

void tFLTLogic::CollectRelations(tRelationRef& list) {
    tFilterElement* node = this;
    while (auto* logic = dynamic_cast<tFLTLogic*>(node)) {
        // An OR ends the walk, because the terms after it need not all hold; with A AND B OR C
        // only A is collected, and an OR at the top collects nothing.
        if (!logic->conjunction) return;
        logic->left->CollectRelations(list);
        node = logic->right.get();
    }
    node->CollectRelations(list);
}

tFLTOr::tFLTOr(tFilterOwner& owner, tFilterNodePtr left, tFilterNodePtr right)
    : tFLTLogic(owner, std::move(left), std::move(right), " OR ", false) {}

tFLTAnd::tFLTAnd(tFilterOwner& owner, tFilterNodePtr left, tFilterNodePtr right)
    : tFLTLogic(owner, std::move(left), std::move(right), " AND ", true) {}

tFLTRelation::tFLTRelation(tFilterOwner& owner, tFilterNodePtr left, tFilterNodePtr op,
                           tFilterNodePtr right)
    : tFilterElement(owner), left(std::move(left)), op(std::move(op)), right(std::move(right)) {}

bool tFLTRelation::IsTranslatable() const {
    // The operator is not asked; only the two operands decide.
    return left->IsTranslatable() && right->IsTranslatable();
}

void tFLTRelation::EmitSQL(tString& out) {
    if (!IsTranslatable()) {
        EmitFallback(out);
        return;
    }
    if (op->IsContains()) {
        // The dialect writes the whole containment test itself; when it cannot, the fallback term
        // stands for it.
        const bool contained = GetOwner().ContainsExpr(out, *left, *right);
        SetTranslated(contained);
        if (!contained) EmitFallback(out);
        return;
    }
    const i32 mark = out.GetLength();
    bool translated = left->AppendSQL(out);
    // Each part is written only while every part before it succeeded.
    if (translated) translated = op->AppendSQL(out);
    if (translated) translated = right->AppendSQL(out);
    KeepOrFallback(out, mark, translated);
}

// Only a term of the top AND list is a candidate: a relation inside another relation's operand
// is not one of the conditions that all hold together, so its operands are not searched.
void tFLTRelation::CollectRelations(tRelationRef& list) {
    // The constant must be on the right: "X >= 5" is collected, "5 <= X" is not.
    if ((op->IsGE() || op->IsLE()) && right->IsConstant()) list.Add(*left, *op, *right);
}

tFLTLogicalNot::tFLTLogicalNot(tFilterOwner& owner, tFilterNodePtr expression)
    : tFilterElement(owner), expression(std::move(expression)) {}

void tFLTLogicalNot::EmitSQL(tString& out) {
    const i32 mark = out.GetLength();
    bool translated = expression->IsTranslatable();
    if (translated) {
        out += " NOT ( ";
        translated = expression->AppendSQL(out);
        out += " )";
    }
    // An inner part that fell back to its always-true term would turn always false under NOT, so
    // the whole NOT ( ... ) is taken back and the fallback term replaces it.
    KeepOrFallback(out, mark, translated);
}

tFLTSignOper::tFLTSignOper(tFilterOwner& owner, tFilterNodePtr sign, tFilterNodePtr operand)
    : tFilterElement(owner), sign(std::move(sign)), operand(std::move(operand)) {}

void tFLTSignOper::EmitSQL(tString& out) {
    if (!operand->IsTranslatable()) {
        EmitFallback(out);
        return;
    }
    sign->EmitSQL(out);
    // The sign's own flag is not read; the result follows the operand alone.
    SetTranslated(operand->AppendSQL(out));
}

tFLTMathOp::tFLTMathOp(tFilterOwner& owner, tFilterNodePtr left, tFilterNodePtr op,
                       tFilterNodePtr right, tFilterNodePtr sign)
    : tNotSupported(owner),
      left(std::move(left)),
      op(std::move(op)),
      right(std::move(right)),
      sign(std::move(sign)) {}

tFLTReal::tFLTReal(tFilterOwner& owner, const char* integer, const char* fraction)
    : tFLTNumber(owner, integer) {
    // The integer and fraction parts "3" and "14" become the text "3.14".
    text += ".";
    text += fraction;
}

void tFLTString::EmitSQL(tString& out) {
    // The flag is never changed here, so a string literal always counts as translated.
    GetOwner().WriteLiteral(out, text, text.GetLength(), text.GetLength(), false, true, true);
}

// Null when the filtered table has no field of that name.
tField* tFLTIdent::FindField() const { return GetOwner().GetFilterTable()->FindField(name); }

tFLTNested::tFLTNested(tFilterOwner& owner, tFilterNodePtr expression)
    : tFilterElement(owner), expression(std::move(expression)) {}

void tFLTNested::EmitSQL(tString& out) {
    if (!expression->IsTranslatable()) {
        EmitFallback(out);
        return;
    }
    // Only translatability is checked first, so the parentheses are written around an expression
    // even when part of it fell back.
    out += "( ";
    SetTranslated(expression->AppendSQL(out));
    out += " )";
}
