#include "platform/db/Dialect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/text/Text.h"

namespace platform::db {

namespace {

// ---- splitting a statement into tokens ----------------------------------------------

enum class TokenKind { Word, Literal, QuotedName, Symbol, Blank, Comment };

struct Token {
  TokenKind Kind;
  std::size_t Begin;
  std::size_t End;
};

bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || byte == '_' || byte == '$' || byte >= 0x80;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::vector<Token> Tokens() {
    std::vector<Token> tokens;
    while (pos_ < text_.size()) {
      const std::size_t begin = pos_;
      const TokenKind kind = ReadToken();
      tokens.push_back({kind, begin, pos_});
    }
    return tokens;
  }

 private:
  TokenKind ReadToken() {
    const char c = text_[pos_];
    if (c == '\'' || c == '"') return SkipLiteral(c);
    if (c == '`') return SkipQuotedName();
    if (StartsLineComment()) return SkipToLineEnd();
    if (StartsBlockComment()) return SkipBlockComment();
    if (IsBlank(c)) return SkipWhile(IsBlank, TokenKind::Blank);
    if (IsWordByte(c)) return SkipWhile(IsWordByte, TokenKind::Word);
    ++pos_;
    return TokenKind::Symbol;
  }

  TokenKind SkipWhile(bool (*belongs)(char), TokenKind kind) {
    while (pos_ < text_.size() && belongs(text_[pos_])) ++pos_;
    return kind;
  }

  // A backslash escapes the next character, a doubled quote stands for one; a literal
  // without its end runs to the end of the statement.
  TokenKind SkipLiteral(char quote) {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == quote) {
        if (pos_ < text_.size() && text_[pos_] == quote) {
          ++pos_;
        } else {
          break;
        }
      }
    }
    pos_ = std::min(pos_, text_.size());
    return TokenKind::Literal;
  }

  TokenKind SkipQuotedName() {
    ++pos_;
    while (pos_ < text_.size()) {
      if (text_[pos_++] != '`') continue;
      if (pos_ < text_.size() && text_[pos_] == '`') {
        ++pos_;
      } else {
        break;
      }
    }
    return TokenKind::QuotedName;
  }

  // "#", or "--" followed by a blank or control character, as MariaDB reads them.
  bool StartsLineComment() const {
    if (text_[pos_] == '#') return true;
    return text_.substr(pos_, 2) == "--" &&
           (pos_ + 2 == text_.size() || static_cast<unsigned char>(text_[pos_ + 2]) <= ' ');
  }

  bool StartsBlockComment() const { return text_.substr(pos_, 2) == "/*"; }

  TokenKind SkipToLineEnd() {
    const std::size_t end = text_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end;
    return TokenKind::Comment;
  }

  TokenKind SkipBlockComment() {
    const std::size_t end = text_.find("*/", pos_ + 2);
    pos_ = end == std::string_view::npos ? text_.size() : end + 2;
    return TokenKind::Comment;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The tokens that carry meaning: no blanks, no comments.
std::vector<Token> MeaningfulTokens(std::string_view statement) {
  std::vector<Token> tokens = Tokenizer(statement).Tokens();
  std::erase_if(tokens, [](const Token& token) {
    return token.Kind == TokenKind::Blank || token.Kind == TokenKind::Comment;
  });
  return tokens;
}

// ---- the rewrites ------------------------------------------------------------------

struct Replacement {
  std::size_t Begin;
  std::size_t End;
  std::string Text;
};

constexpr std::array<std::string_view, 7> kRowReturningKeywords = {
    "SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "WITH", "VALUES"};

// Statements that read or write rows, where "Key" can only be a name.
constexpr std::array<std::string_view, 6> kKeyNameStatementKeywords = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"};

// The words after which KEY is MariaDB's keyword: key definitions, "ON DUPLICATE KEY"
// and index hints ("USE KEY (...)").
constexpr std::array<std::string_view, 7> kWordsBeforeKeyword = {
    "PRIMARY", "UNIQUE", "FOREIGN", "DUPLICATE", "USE", "FORCE", "IGNORE"};

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view candidate) { return text::SameText(word, candidate); });
}

// The first word of a statement, after blanks, comments and opening parentheses; empty
// when something else comes first.
std::string_view LeadingWord(std::string_view statement, const std::vector<Token>& tokens) {
  for (const Token& token : tokens) {
    const std::string_view text = statement.substr(token.Begin, token.End - token.Begin);
    if (token.Kind == TokenKind::Symbol && text == "(") continue;
    return token.Kind == TokenKind::Word ? text : std::string_view();
  }
  return {};
}

class Translator {
 public:
  explicit Translator(std::string_view statement)
      : statement_(statement), tokens_(MeaningfulTokens(statement)) {}

  std::string Translated() {
    FindCastTypes();
    FindTrailingTop();
    FindKeyNames();
    FindDateArithmetic();
    return Applied();
  }

 private:
  std::string_view TextOf(const Token& token) const {
    return statement_.substr(token.Begin, token.End - token.Begin);
  }

  bool IsWord(std::size_t index, std::string_view word) const {
    return index < tokens_.size() && tokens_[index].Kind == TokenKind::Word &&
           text::SameText(TextOf(tokens_[index]), word);
  }

  bool IsSymbol(std::size_t index, char symbol) const {
    return index < tokens_.size() && tokens_[index].Kind == TokenKind::Symbol &&
           statement_[tokens_[index].Begin] == symbol;
  }

  bool IsNumber(std::size_t index) const {
    if (index >= tokens_.size() || tokens_[index].Kind != TokenKind::Word) return false;
    const std::string_view word = TextOf(tokens_[index]);
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // "AS MEMO)" and "AS BLOB)" count only directly inside the parentheses of a CAST, so
  // that an alias in a sub-select keeps its name.
  void FindCastTypes() {
    std::vector<bool> castParentheses;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (IsSymbol(i, '(')) {
        castParentheses.push_back(i > 0 && IsWord(i - 1, "CAST"));
      } else if (IsSymbol(i, ')')) {
        if (!castParentheses.empty()) castParentheses.pop_back();
      } else if (!castParentheses.empty() && castParentheses.back() && IsWord(i, "AS") &&
                 IsSymbol(i + 2, ')')) {
        ReplaceCastType(i + 1);
      }
    }
  }

  void ReplaceCastType(std::size_t index) {
    if (IsWord(index, "MEMO")) Replace(index, "CHAR");
    if (IsWord(index, "BLOB")) Replace(index, "BINARY");
  }

  void FindTrailingTop() {
    std::size_t end = tokens_.size();
    while (end > 0 && IsSymbol(end - 1, ';')) --end;
    if (end >= 2 && IsNumber(end - 1) && IsWord(end - 2, "TOP")) Replace(end - 2, "LIMIT");
  }

  // "Key" was an ordinary name on the former engine, and the ERP names a column so; in
  // MariaDB it is a reserved word, so as a name it reaches the server in backquotes.
  void FindKeyNames() {
    if (!IsOneOf(LeadingWord(statement_, tokens_), kKeyNameStatementKeywords)) return;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (!IsWord(i, "KEY")) continue;
      const bool keyword = i > 0 && tokens_[i - 1].Kind == TokenKind::Word &&
                           IsOneOf(TextOf(tokens_[i - 1]), kWordsBeforeKeyword);
      if (!keyword) Replace(i, QuotedIdentifier(TextOf(tokens_[i])));
    }
  }

  // The former engine counts "CURRENT_DATE - 20" in days and gives a date; MariaDB would
  // subtract 20 from the number 20261212. Only a whole number of days standing alone is
  // rewritten: where an operator binds to either side, the meaning would shift.
  void FindDateArithmetic() {
    for (std::size_t i = 0; i + 2 < tokens_.size(); ++i) {
      if (!IsWord(i, "CURRENT_DATE") || !(IsSymbol(i + 1, '-') || IsSymbol(i + 1, '+')) ||
          !IsNumber(i + 2) || BindsTighter(i + 3) || (i > 0 && IsArithmetic(i - 1))) {
        continue;
      }
      replacements_.push_back({tokens_[i].Begin, tokens_[i + 2].End,
                               "(" + std::string(TextOf(tokens_[i])) + " " +
                                   std::string(TextOf(tokens_[i + 1])) + " INTERVAL " +
                                   std::string(TextOf(tokens_[i + 2])) + " DAY)"});
    }
  }

  bool IsArithmetic(std::size_t index) const {
    return IsSymbol(index, '-') || IsSymbol(index, '+') || IsSymbol(index, '*') ||
           IsSymbol(index, '/') || IsSymbol(index, '%');
  }

  // A fraction or an operator that takes the number before the subtraction does.
  bool BindsTighter(std::size_t index) const {
    return IsSymbol(index, '.') || IsSymbol(index, '*') || IsSymbol(index, '/') ||
           IsSymbol(index, '%') || IsWord(index, "DIV") || IsWord(index, "MOD");
  }

  void Replace(std::size_t index, std::string text) {
    replacements_.push_back({tokens_[index].Begin, tokens_[index].End, std::move(text)});
  }

  std::string Applied() {
    std::sort(replacements_.begin(), replacements_.end(),
              [](const Replacement& a, const Replacement& b) { return a.Begin < b.Begin; });
    std::string result;
    result.reserve(statement_.size() + 8);
    std::size_t copied = 0;
    for (const Replacement& replacement : replacements_) {
      result.append(statement_.substr(copied, replacement.Begin - copied));
      result.append(replacement.Text);
      copied = replacement.End;
    }
    result.append(statement_.substr(copied));
    return result;
  }

  std::string_view statement_;
  std::vector<Token> tokens_;
  std::vector<Replacement> replacements_;
};

}  // namespace

std::string TranslateStatement(std::string_view statement) {
  return Translator(statement).Translated();
}

bool ReturnsRows(std::string_view statement) {
  return IsOneOf(LeadingWord(statement, MeaningfulTokens(statement)), kRowReturningKeywords);
}

std::string QuotedIdentifier(std::string_view name) {
  return "`" + text::ReplaceAll(name, "`", "``") + "`";
}

}  // namespace platform::db
