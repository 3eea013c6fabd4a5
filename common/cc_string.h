#pragma once
// CCString: the one text and byte-buffer type. 8-bit, UTF-8 by convention,
// lengths and positions in bytes, may hold NUL bytes. Storage is a shared,
// atomically counted record copied only when a holder changes a shared text
// (copy on write). Copying never allocates; the empty string holds no record.
//
// Flags (owned by the object, not the record):
//   kCaseInsensitive (4): comparisons, searches, prefix and suffix tests
//                         ignore ASCII letter case.
//   bits 0-1 (radix):     base of AppendInt/AppendUInt with base 0:
//                         0 decimal, 1 hex, 2 binary, 3 octal.
//
// Positions are int; -1 means "not found" or "to the end".

#include <atomic>
#include <cstdint>

class CCWideString;

class CCString {
 public:
  static constexpr uint16_t kCaseInsensitive = 4;
  static constexpr uint16_t kRadixMask = 3;

  CCString() = default;
  CCString(const char* text);  // NOLINT(google-explicit-constructor): implicit by design; null gives empty
  CCString(const CCString& other);
  CCString(CCString&& other) noexcept;
  virtual ~CCString();

  // Shares the source's record; keeps own flags OR the source's flags
  // without the radix bits (case-insensitivity can be gained, never lost).
  CCString& operator=(const CCString& other);
  CCString& operator=(CCString&& other) noexcept;
  CCString& operator=(const char* text) {
    Assign(text);
    return *this;
  }

  // Assignments from raw text keep this string's flags.
  CCString& Assign(const char* text);
  CCString& Assign(const char* bytes, int length);
  CCString& Assign(const char* first, const char* end);
  CCString& Assign(char c);
  void Clear();

  uint16_t GetFlags() const { return flags_; }
  void SetFlags(uint16_t flags) { flags_ = flags; }
  bool IsCaseInsensitive() const { return (flags_ & kCaseInsensitive) != 0; }

  // Queries.
  int GetLength() const { return record_ ? static_cast<int>(record_->length) : 0; }
  bool IsEmpty() const { return !record_ || record_->length == 0; }
  explicit operator bool() const { return !IsEmpty(); }
  const char* GetText() const { return record_ ? record_->bytes : kEmptyText; }
  // The position is clamped to the length; the NUL at the length is a byte.
  char GetAt(int position) const;
  // Bytes allocated (the NUL included), 0 without a record.
  int GetCapacity() const { return record_ ? static_cast<int>(record_->capacity) : 0; }

  // Appending. An empty argument changes nothing; on an empty string the
  // operation is an assignment.
  CCString& Append(const CCString& other);
  CCString& Append(const char* text);
  CCString& Append(char c);
  CCString& AppendBytes(const void* bytes, int length);
  CCString& Prepend(const char* text);

  // Number writing: base 0 takes this string's radix bits.
  CCString& AppendInt(int32_t value);
  CCString& AppendInt(int64_t value);
  CCString& AppendUInt(uint32_t value);
  CCString& AppendUInt(uint64_t value, int base, int width);

  // Searches; all honour kCaseInsensitive except FindOneOf/FindLastOf.
  //   Find("b", -1, 0) on "abc" => 1;  Find(x, 0) => 0;  Find on "" => -1
  int Find(const char* needle, int needle_length = -1, int from = 0) const;
  bool Contains(const char* text) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set, int start = 0) const;
  int FindLastOf(const char* set, int start = -1) const;
  int FindFirstNonSpace() const;
  int FindLastNonSpace() const;
  bool StartsWith(const char* text) const;
  bool EndsWith(const char* text) const;
  int Compare(const CCString& other) const;
  int Compare(const char* text) const;

  // Editing.
  CCString Mid(int position, int count = -1) const;
  void Erase(int position, int count = -1);
  void Replace(int position, int count, const char* text);
  void Replace(int position, const CCString& other);
  int ReplaceAll(const char* needle, int needle_length, const char* replacement);
  int ReplaceAll(const char* needle, const char* replacement);
  void Trim();
  // Splits off the text before the first delimiter (null: " \t\r\n") and
  // removes it with that one delimiter. `found` receives the delimiter, or
  // NUL when there was none (then the token is the whole string).
  CCString TakeToken(const char* delimiters = nullptr, char* found = nullptr);
  // As TakeToken with "\n\r"; a CR directly followed by LF is removed whole.
  CCString TakeLine();
  // Makes the string exactly n bytes long (-1 keeps the length); bytes past
  // the old length are not cleared; the NUL at n is written.
  char* GetBufferSetLength(int n);
  void SetLength(int n);
  void Reserve(int n);

  // Reads an integer from the start: optional "-", optional "0x" in base 16,
  // digits until the first non-digit; wraps silently; "abc" => 0.
  int64_t ToInt64(int base) const;
  // True when the text holds a well-formed multi-byte UTF-8 sequence and no
  // malformed one.
  bool HasUTF8Sequences() const;

  CCWideString ToWide() const;
  static CCString FromWide(const char16_t* text);

 private:
  struct Record {
    char* bytes;
    std::atomic<int32_t> count;
    uint32_t length;
    uint32_t capacity;   // bytes usable by the text, the NUL included
    uint32_t allocated;  // bytes really allocated; spare room for appends
  };

  static const char kEmptyText[1];

  static Record* NewRecord(const char* bytes, uint32_t length, uint32_t capacity);
  static void Take(Record* record);
  static void LetGo(Record* record);
  bool SoleHolder() const { return record_ && record_->count.load(std::memory_order_acquire) == 1; }
  void Adopt(Record* record);  // lets go of the current record, takes this one
  // Replaces bytes [position, position + removed) by `inserted` bytes.
  void Splice(uint32_t position, uint32_t removed, const char* inserted, uint32_t inserted_length);
  void AppendNumber(uint64_t value, int base, int width, bool negative);
  bool MatchesAt(uint32_t position, const char* needle, uint32_t length) const;

  Record* record_ = nullptr;
  uint16_t flags_ = 0;
};

CCString operator+(const CCString& string, const char* text);
bool operator==(const CCString& a, const CCString& b);
bool operator==(const CCString& a, const char* b);
bool operator<(const CCString& a, const CCString& b);

// Counted UTF-16 buffer for the wide-character system interfaces. Its count
// is not atomic: wide strings stay on the thread that made them.
class CCWideString {
 public:
  CCWideString() = default;
  explicit CCWideString(const char16_t* text);  // null or "" gives empty
  CCWideString(const CCWideString& other);
  CCWideString& operator=(const CCWideString& other);
  ~CCWideString();

  static CCWideString FromUTF8(const char* text);
  CCString ToUTF8() const;

  const char16_t* GetText() const { return record_ ? record_->units : kEmptyText; }
  int GetLength() const { return record_ ? static_cast<int>(record_->length) : 0; }
  bool IsEmpty() const { return GetLength() == 0; }

 private:
  friend class CCString;
  struct Record {
    char16_t* units;
    int32_t count;
    uint32_t length;
    uint32_t capacity;  // units allocated, the NUL included
  };
  static const char16_t kEmptyText[1];
  static Record* NewRecord(uint32_t length);
  void LetGo();

  Record* record_ = nullptr;
};
