// Response bodies as debug records show them: secret values hidden, and at most a prefix of a large
// answer, so that one listing cannot flood a log that rotates at a few MiB. The body is read as JSON
// text token by token, never built into a tree: a cut prefix is not a whole document, and the record
// of a large answer must not cost a second parse of it.
#include <charconv>
#include <optional>

#include "json/writer.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"
#include "velora/transport/http_client.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

constexpr const char* kRedacted = "\"***REDACTED***\"";
// Deeper documents are not logged as JSON: the walk is recursive.
constexpr int kMaxDepth = 10000;

enum class Stop { Ok, End, Invalid };  // End: the text ran out before the value did

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An address is logged as messages show it: its query (a download address's signature), fragment and
// user info stay out of the log.
std::string loggedText(const std::string& text) {
  const std::string head = text::lower(std::string_view(text).substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://") ? displayAddress(text) : text;
}

// Walks one JSON text and writes it compact, with the value of every secret member replaced.
class Redactor {
 public:
  Redactor(std::string_view text, bool cut) : in_(text), cut_(cut) {}

  // The redacted text, or nothing when the text is not JSON (or, cut, not the start of JSON).
  std::optional<std::string> run() {
    Stop stop = value(0);
    if (stop == Stop::Ok) {
      skipSpace();
      if (pos_ != in_.size()) stop = Stop::Invalid;
    }
    if (stop == Stop::Invalid || (stop == Stop::End) != cut_) return std::nullopt;
    return std::move(out_);
  }

 private:
  void skipSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }
  void emit(std::string_view text) {
    if (hidden_ == 0) out_ += text;
  }
  Stop atEnd() const { return pos_ >= in_.size() ? Stop::End : Stop::Invalid; }

  Stop value(int depth) {
    skipSpace();
    if (pos_ >= in_.size()) return Stop::End;
    if (depth > kMaxDepth) return Stop::Invalid;
    char c = in_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      std::string text;
      Stop stop = string(text);
      if (stop == Stop::Ok && hidden_ == 0) json::appendQuoted(out_, loggedText(text), false);
      return stop;
    }
    if (c == '-' || isDigit(c)) return number();
    return literal();
  }

  // A secret member's value is walked unseen; the marker stands in for it, even when the text is cut
  // inside it.
  Stop member(int depth) {
    std::string key;
    if (pos_ >= in_.size() || in_[pos_] != '"') return atEnd();
    if (Stop stop = string(key); stop != Stop::Ok) return stop;
    skipSpace();
    if (pos_ >= in_.size() || in_[pos_] != ':') return atEnd();
    ++pos_;
    if (hidden_ == 0) json::appendQuoted(out_, key, false);
    emit(":");
    if (!isSecretName(key)) return value(depth + 1);
    emit(kRedacted);
    ++hidden_;
    Stop stop = value(depth + 1);
    --hidden_;
    return stop;
  }

  template <class Element>
  Stop container(char close, Element element) {
    emit(std::string_view(&in_[pos_], 1));
    ++pos_;
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == close) {
      ++pos_;
      emit(std::string_view(&close, 1));
      return Stop::Ok;
    }
    for (;;) {
      skipSpace();
      if (Stop stop = element(); stop != Stop::Ok) return stop;
      skipSpace();
      if (pos_ >= in_.size()) return Stop::End;
      char c = in_[pos_++];
      if (c == close) {
        emit(std::string_view(&close, 1));
        return Stop::Ok;
      }
      if (c != ',') return Stop::Invalid;
      emit(",");
    }
  }

  Stop object(int depth) { return container('}', [&] { return member(depth); }); }
  Stop array(int depth) { return container(']', [&] { return value(depth + 1); }); }

  std::optional<char32_t> hex4() {
    if (pos_ + 4 > in_.size()) return std::nullopt;
    unsigned unit = 0;
    auto [end, ec] = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 4, unit, 16);
    if (ec != std::errc{} || end != in_.data() + pos_ + 4) return std::nullopt;
    pos_ += 4;
    return unit;
  }

  // \uXXXX, with a surrogate pair read whole; a lone surrogate reads as U+FFFD, as record decoding has it.
  Stop unicodeEscape(std::string& out) {
    auto unit = hex4();
    if (!unit) return atEnd();
    char32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
      std::size_t mark = pos_;
      pos_ += 2;
      auto low = hex4();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        text::appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00));
        return Stop::Ok;
      }
      pos_ = mark;
    }
    text::appendUtf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
    return Stop::Ok;
  }

  Stop escape(std::string& out) {
    if (pos_ >= in_.size()) return Stop::End;
    char c = in_[pos_++];
    switch (c) {
      case '"': case '\\': case '/': out += c; return Stop::Ok;
      case 'b': out += '\b'; return Stop::Ok;
      case 'f': out += '\f'; return Stop::Ok;
      case 'n': out += '\n'; return Stop::Ok;
      case 'r': out += '\r'; return Stop::Ok;
      case 't': out += '\t'; return Stop::Ok;
      case 'u': return unicodeEscape(out);
      default: return Stop::Invalid;
    }
  }

  // The string's content, decoded; malformed UTF-8 is left for appendQuoted to replace.
  Stop string(std::string& out) {
    ++pos_;
    while (pos_ < in_.size()) {
      char c = in_[pos_++];
      if (c == '"') return Stop::Ok;
      if (static_cast<unsigned char>(c) < 0x20) return Stop::Invalid;
      if (c != '\\') {
        out += c;
      } else if (Stop stop = escape(out); stop != Stop::Ok) {
        return stop;
      }
    }
    return Stop::End;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, written as sent.
  Stop number() {
    std::size_t start = pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
      return pos_ > from;
    };
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return atEnd();
    }
    if (pos_ < in_.size() && in_[pos_] == '.' && (++pos_, !digits())) return atEnd();
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return atEnd();
    }
    // The last digits before a cut may be the start of a longer number.
    if (pos_ >= in_.size() && cut_) return Stop::End;
    emit(in_.substr(start, pos_ - start));
    return Stop::Ok;
  }

  Stop literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      std::string_view rest = in_.substr(pos_, word.size());
      if (rest == word) {
        pos_ += word.size();
        emit(word);
        return Stop::Ok;
      }
      if (!rest.empty() && rest.size() < word.size() && word.starts_with(rest)) return Stop::End;
    }
    return Stop::Invalid;
  }

  std::string_view in_;
  bool cut_;
  std::size_t pos_ = 0;
  int hidden_ = 0;  // inside the value of a secret member
  std::string out_;
};

// The longest prefix of at most limit bytes that does not end inside a UTF-8 sequence.
std::size_t cutPoint(std::string_view body, std::size_t limit) {
  if (body.size() <= limit) return body.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::string redactBody(std::string_view body) {
  const std::size_t cut = cutPoint(body, kLoggedBodyLimit);
  std::string_view kept = body.substr(0, cut);
  std::string text = Redactor(kept, cut < body.size()).run().value_or(std::string(kept));
  if (cut < body.size()) text += "... [cut: " + std::to_string(body.size()) + " bytes in all]";
  return text;
}

}  // namespace lvc::velora
