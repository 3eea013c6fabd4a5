/*
 * Pins down what callers of CCString and its UTF-16 companion CCWideString may rely on, with each
 * test building its own strings so that none depends on another's outcome. Content is compared
 * through Str, while equal GetText() pointers stand as proof that two strings share one record.
 * The expectations also fix the lenient side of the interface: null text, positions past the end
 * and negative counts give defined results. Flags are checked along with the text, since they
 * decide case handling and the default number base and follow rules of their own when strings are
 * copied.
 */
#include "common/cc_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/cc_text.h"

namespace {

using testing_support::Str;

// Sharing is judged by address: three equal pointers mean one record, and after the append only b
// may have moved. Were the change made in place, a and c would read "hello world" too.
TEST(CCStringTest, CopiesShareOneRecordAndAChangeDetachesOnlyTheChangedOne) {
  CCString a("hello");
  CCString b(a);
  CCString c;
  c = a;
  EXPECT_EQ(a.GetText(), b.GetText());
  EXPECT_EQ(a.GetText(), c.GetText());
  const char* shared = a.GetText();
  b.Append(" world");
  EXPECT_NE(b.GetText(), shared);
  EXPECT_EQ(a.GetText(), shared);
  EXPECT_EQ(c.GetText(), shared);
  EXPECT_EQ(Str(a), "hello");
  EXPECT_EQ(Str(b), "hello world");
  // A sole holder changes in place.
  c = CCString();
  a.Clear();
  CCString solo("x");
  // The room is reserved before the pointer is taken, because an append that had to grow could
  // move the text and the address check would then prove nothing.
  solo.Reserve(100);
  const char* before = solo.GetText();
  solo.Append("yz");
  EXPECT_EQ(solo.GetText(), before);
}

// Four roads to emptiness (default, null text, erasing the last character, length zero) must end
// in the same state. Capacity 0 and the common text pointer show that the two strings that once
// had a record let go of it.
TEST(CCStringTest, EmptyStringsHoldNoRecord) {
  CCString a;
  CCString b(nullptr);
  CCString c("x");
  c.Erase(0, 1);
  CCString d("abc");
  d.SetLength(0);
  for (const CCString* s : {&a, &b, &c, &d}) {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_FALSE(static_cast<bool>(*s));
    EXPECT_EQ(s->GetCapacity(), 0);
    EXPECT_EQ(s->Compare(""), 0);
    EXPECT_EQ(s->GetText(), a.GetText());  // the shared empty text
    // An index past the end reads as the terminator, so callers can look ahead without checking
    // the length first.
    EXPECT_EQ(s->GetAt(5), '\0');
  }
}

// Copy construction takes the flags whole, while assignment merges only the case flag: a target
// with radix 2 given a source with radix 1 ends with the case flag and radix 2.
TEST(CCStringTest, FlagRulesOfConstructionAndAssignment) {
  CCString source("X");
  source.SetFlags(CCString::kCaseInsensitive | 1);
  CCString copy(source);
  EXPECT_EQ(copy.GetFlags(), CCString::kCaseInsensitive | 1);

  CCString target;
  target.SetFlags(2);
  target = source;  // gains bit 2, keeps its own radix bits
  EXPECT_EQ(target.GetFlags(), CCString::kCaseInsensitive | 2);

  CCString plain("y");
  target = plain;  // never loses bit 2
  EXPECT_TRUE(target.IsCaseInsensitive());
  // Assigning plain text and clearing touch the text alone, so a string set up once as
  // case-insensitive can be refilled.
  target.Assign("text");
  EXPECT_EQ(target.GetFlags(), CCString::kCaseInsensitive | 2);
  target.Clear();
  EXPECT_EQ(target.GetFlags(), CCString::kCaseInsensitive | 2);
}

TEST(CCStringTest, AssignForms) {
  CCString s;
  // The explicit length carries the text past the embedded zero; measured as a C string it would
  // stop after "ab".
  s.Assign("ab\0cd", 5);
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s.GetAt(3), 'c');
  const char text[] = "0123456789";
  s.Assign(text + 2, text + 5);
  EXPECT_EQ(Str(s), "234");
  // A range whose end lies before its start counts as empty rather than giving a negative length.
  s.Assign(text + 5, text + 2);
  EXPECT_TRUE(s.IsEmpty());
  s.Assign(nullptr, 3);
  EXPECT_TRUE(s.IsEmpty());
  s.Assign('q');
  EXPECT_EQ(Str(s), "q");
  EXPECT_EQ(s.GetAt(-3), 'q');
  EXPECT_EQ(s.GetAt(99), '\0');
  CCString self("abcdef");
  // The source lies inside the record being overwritten, so the bytes must not be released or
  // clobbered before they are copied.
  self.Assign(self.GetText() + 2, 3);  // a part of itself
  EXPECT_EQ(Str(self), "cde");
}

TEST(CCStringTest, AppendForms) {
  CCString empty;
  empty.SetFlags(CCString::kCaseInsensitive);
  CCString other("abc");
  empty.Append(other);  // shares the other's record, keeps own flags
  EXPECT_EQ(empty.GetText(), other.GetText());
  EXPECT_EQ(empty.GetFlags(), CCString::kCaseInsensitive);

  CCString s("a");
  // The cast picks the text overload, as a bare null would not say which Append is meant.
  s.Append(CCString()).Append(static_cast<const char*>(nullptr)).Append("");
  EXPECT_EQ(Str(s), "a");
  s.Append('b').Append("cd").Append(CCString("ef"));
  s.Prepend(">");
  EXPECT_EQ(Str(s), ">abcdef");
  // The argument points into the very buffer that has to grow, so a move during growth must not
  // leave the copy reading from the old address.
  s.Append(s.GetText());  // appending its own text
  EXPECT_EQ(Str(s), ">abcdef>abcdef");
  CCString t = CCString("x") + "yz";
  EXPECT_EQ(Str(t), "xyz");
}

// Base 0 means that the string's radix flags choose the base: 0 decimal, 1 hexadecimal, 2 binary,
// 3 octal, so 255 under flag 1 gives "FF". Only base 10 writes a sign; the 32-bit -1 in
// hexadecimal is first widened to 64 bits, hence sixteen digits.
TEST(CCStringTest, NumberWriting) {
  struct Case {
    uint16_t radix_flags;
    int kind;  // 0 AppendInt32, 1 AppendInt64, 2 AppendUInt32, 3 AppendUInt64
    // Signed, so the unsigned rows must stay within INT64_MAX to fit the braces; a value above it
    // is tried separately after the loop.
    int64_t value;
    int base, width;
    const char* expected;
  } cases[] = {
      {0, 0, -5, 0, 0, "-5"},
      {0, 0, 0, 0, 0, "0"},
      {0, 1, INT64_MIN, 0, 0, "-9223372036854775808"},
      {0, 3, 10, 16, 4, "000A"},
      {0, 3, 255, 2, 0, "11111111"},
      {0, 3, 8, 8, 3, "010"},
      {0, 3, 7, 1, 0, "7"},  // an invalid base becomes 10
      {0, 3, 7, 17, 0, "7"},
      {0, 3, 5, 10, 40, "00000000000000000000000000000005"},  // width capped at 32
      {1, 2, 255, 0, 0, "FF"},
      {2, 2, 5, 0, 0, "101"},
      {3, 2, 8, 0, 0, "10"},
      {1, 0, -1, 0, 0, "FFFFFFFFFFFFFFFF"},  // no sign outside base 10
      {0, 3, UINT64_MAX & 0x7fffffffffffffff, 16, 0, "7FFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    CCString s;
    s.SetFlags(c.radix_flags);
    switch (c.kind) {
      case 0:
        s.AppendInt(static_cast<int32_t>(c.value));
        break;
      case 1:
        // INT64_MIN goes through here: it has no positive counterpart in 64 bits, so simply
        // negating it before writing the digits would overflow.
        s.AppendInt(c.value);
        break;
      case 2:
        s.AppendUInt(static_cast<uint32_t>(c.value));
        break;
      default:
        // The one branch that passes base and width; in rows of the other kinds those two columns
        // have no effect.
        s.AppendUInt(static_cast<uint64_t>(c.value), c.base, c.width);
        break;
    }
    EXPECT_EQ(Str(s), c.expected) << "value " << c.value << " base " << c.base;
  }
  CCString neg;
  // -5 converted to unsigned is 2^64 - 5, which needs all 20 decimal digits.
  neg.AppendUInt(static_cast<uint64_t>(-5), 10, 0);
  EXPECT_EQ(Str(neg), "18446744073709551611");
  CCString padded;
  padded.AppendUInt(uint64_t{7}, 10, 3);
  EXPECT_EQ(Str(padded), "007");
}

TEST(CCStringTest, Searches) {
  CCString s("abcabc");
  EXPECT_EQ(s.Find("bc"), 1);
  // The arguments are text, length and start, where length -1 measures the text. Starting at 2
  // skips the match at 1 and finds the one at 4.
  EXPECT_EQ(s.Find("bc", -1, 2), 4);
  EXPECT_EQ(s.Find("bc", -1, 5), -1);
  // An empty or null needle matches at the start position, unlike in ReplaceAll, where it matches
  // nothing.
  EXPECT_EQ(s.Find("xyz", 0), 0);
  EXPECT_EQ(s.Find(nullptr), 0);
  EXPECT_EQ(CCString().Find("a"), -1);
  EXPECT_EQ(s.Find("abcabcd"), -1);
  CCString bytes;
  bytes.Assign("a\0b\0c", 5);
  // The zero at index 1 is followed by 'b', so only the one at 3 fits; a search that stopped at
  // zeros would miss it.
  EXPECT_EQ(bytes.Find("\0c", 2), 3);
  EXPECT_EQ(s.ReverseFind('a'), 3);
  EXPECT_EQ(s.ReverseFind('z'), -1);
  EXPECT_EQ(CCString().ReverseFind('a'), -1);
  EXPECT_EQ(s.FindOneOf("cx"), 2);
  EXPECT_EQ(s.FindOneOf("cx", 3), 5);
  EXPECT_EQ(s.FindOneOf(""), -1);
  EXPECT_EQ(s.FindOneOf("a", 6), -1);
  EXPECT_EQ(s.FindLastOf("a"), 3);
  // The second argument is where the backward search begins: from index 2 the 'a' at 3 is out of
  // reach and the one at 0 is found. A start past the end, as in the next line, is cut back to the
  // last character.
  EXPECT_EQ(s.FindLastOf("a", 2), 0);
  EXPECT_EQ(s.FindLastOf("a", 100), 3);
  EXPECT_EQ(s.FindLastOf("z"), -1);
  CCString spaced(" \t x y \r\n");
  EXPECT_EQ(spaced.FindFirstNonSpace(), 3);
  EXPECT_EQ(spaced.FindLastNonSpace(), 5);
  EXPECT_EQ(CCString(" \r\n").FindFirstNonSpace(), -1);
  EXPECT_EQ(CCString(" \r\n").FindLastNonSpace(), -1);
}

TEST(CCStringTest, CaseInsensitiveFlagGovernsSearchesAndComparisons) {
  CCString name("MyUPDATER.exe");
  EXPECT_FALSE(name.Contains("update"));
  EXPECT_FALSE(name.StartsWith("my"));
  name.SetFlags(CCString::kCaseInsensitive);
  EXPECT_TRUE(name.Contains("update"));
  EXPECT_TRUE(name.StartsWith("myup"));
  EXPECT_TRUE(name.EndsWith(".EXE"));
  // The final 'e' at 12 matches 'E' only because case is ignored; an exact search would stop at
  // the capital at 7.
  EXPECT_EQ(name.ReverseFind('E'), 12);
  EXPECT_EQ(name.Compare("myupdater.EXE"), 0);
  EXPECT_EQ(name.Compare(CCString("MYUPDATER.EXE")), 0);
  EXPECT_EQ(CCString("MYUPDATER.EXE").Compare(name), 0);  // either side's flag counts
  EXPECT_FALSE(CCString().Contains("a"));
}

TEST(CCStringTest, PrefixAndSuffix) {
  CCString s("prefix-body");
  EXPECT_TRUE(s.StartsWith(nullptr));
  EXPECT_TRUE(s.StartsWith("prefix"));
  EXPECT_FALSE(s.StartsWith("prefix-body-longer"));
  EXPECT_TRUE(s.EndsWith("body"));
  EXPECT_TRUE(s.EndsWith(nullptr));
  EXPECT_FALSE(s.EndsWith("Body"));
}

// The byte 0xFF must sort after "a". Compared as signed char it would be -1 and sort before it.
TEST(CCStringTest, CompareOrdersBytesUnsigned) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},        {"\xff", "a", 1},  {"a", "\xff", -1}, {"same", "same", 0},
  };
  // Comparing two CCStrings promises only the sign of the result, so it is reduced first;
  // comparing with text must return exactly -1, 0 or 1 and is checked directly.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CCString(c.a).Compare(CCString(c.b))), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(CCString(c.a).Compare(c.b), c.sign) << c.a << " vs text " << c.b;
  }
  EXPECT_EQ(CCString("").Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(CCString("a").Compare(static_cast<const char*>(nullptr)), 1);
}

TEST(CCStringTest, MidRules) {
  CCString s("abcdef");
  s.SetFlags(CCString::kCaseInsensitive | 1);
  EXPECT_TRUE(s.Mid(6).IsEmpty());
  EXPECT_TRUE(s.Mid(10, 2).IsEmpty());
  CCString none = s.Mid(2, 0);
  EXPECT_TRUE(none.IsEmpty());
  // A zero count yields a fresh string without flags, whereas a real part, checked below, inherits
  // them.
  EXPECT_EQ(none.GetFlags(), 0);
  CCString whole = s.Mid(0, -1);
  // Asking for the whole text costs no copy: the result shares the record.
  EXPECT_EQ(whole.GetText(), s.GetText());
  // The count is cut to what is left, here 6 - 2 = 4 characters.
  CCString part = s.Mid(2, 100);
  EXPECT_EQ(Str(part), "cdef");
  EXPECT_EQ(part.GetFlags(), s.GetFlags());
  EXPECT_EQ(Str(s.Mid(1, 2)), "bc");
}

TEST(CCStringTest, EraseAndReplace) {
  CCString s("abcdef");
  s.Erase(1, 2);
  EXPECT_EQ(Str(s), "adef");
  s.Erase(2, -1);
  EXPECT_EQ(Str(s), "ad");
  // A start past the end erases nothing, while a count that runs past it, as in Erase(0, 10)
  // below, is cut to the end.
  s.Erase(5, 1);
  s.Erase(0, 0);
  EXPECT_EQ(Str(s), "ad");
  s.Erase(0, 10);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetCapacity(), 0);

  CCString r("hello world");
  r.Replace(6, 5, "there");
  EXPECT_EQ(Str(r), "hello there");
  r.Replace(5, -1, "!");
  EXPECT_EQ(Str(r), "hello!");
  // A start past the end is pulled back to it, so the replacement is appended.
  r.Replace(100, 1, "?");
  EXPECT_EQ(Str(r), "hello!?");
  r.Replace(0, 1, "");
  EXPECT_EQ(Str(r), "ello!?");
  r.Replace(0, 6, "new");
  EXPECT_EQ(Str(r), "new");

  CCString b("a-c");
  // Without a count this form replaces exactly one character: the '-' goes and "bbb" takes its
  // place. With an empty replacement, as below, it deletes that character.
  b.Replace(1, CCString("bbb"));
  EXPECT_EQ(Str(b), "abbbc");
  b.Replace(0, CCString());
  EXPECT_EQ(Str(b), "bbbc");
  CCString shared(b);
  // One character for one needs no new room, yet the record is shared, so b must still detach
  // before it writes.
  b.Replace(3, CCString("d"));
  EXPECT_EQ(Str(b), "bbbd");
  EXPECT_EQ(Str(shared), "bbbc");
}

TEST(CCStringTest, ReplaceAll) {
  CCString quoted("\"C:\\Game Folder\"");
  EXPECT_EQ(quoted.ReplaceAll("\"", ""), 2);
  EXPECT_EQ(Str(quoted), "C:\\Game Folder");
  CCString grow("aXa");
  EXPECT_EQ(grow.ReplaceAll("a", "aa"), 2);  // replacements are not rescanned
  EXPECT_EQ(Str(grow), "aaXaa");
  CCString del("abab");
  EXPECT_EQ(del.ReplaceAll("ab", nullptr), 2);
  EXPECT_TRUE(del.IsEmpty());
  CCString ci("AbcABC");
  ci.SetFlags(CCString::kCaseInsensitive);
  EXPECT_EQ(ci.ReplaceAll("abc", "-"), 2);
  EXPECT_EQ(Str(ci), "--");
  EXPECT_TRUE(ci.IsCaseInsensitive());
  CCString none("abc");
  // An empty needle, whether by text, by length 0 or by null, makes no replacement; matching it
  // would never advance through the text.
  EXPECT_EQ(none.ReplaceAll("", "x"), 0);
  EXPECT_EQ(none.ReplaceAll("a", 0, "x"), 0);
  EXPECT_EQ(none.ReplaceAll(nullptr, "x"), 0);
  EXPECT_EQ(Str(none), "abc");
}

TEST(CCStringTest, Trim) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"\r\n\t", ""}, {"x", "x"}, {"\tx", "x"}, {"x\n", "x"}, {"", ""}};
  for (const Case& c : cases) {
    CCString s(c.in);
    s.Trim();
    EXPECT_EQ(Str(s), c.out) << '"' << c.in << '"';
  }
}

TEST(CCStringTest, TakeTokenAndTakeLine) {
  CCString args("-u  C:\\Game");
  char found = 'x';
  // Only the delimiter that ended the token is removed, so the second space stays at the front of
  // args.
  CCString token = args.TakeToken(" \t\r\n", &found);
  EXPECT_EQ(Str(token), "-u");
  EXPECT_EQ(found, ' ');
  EXPECT_EQ(Str(args), " C:\\Game");

  CCString whole("nodelims");
  whole.SetFlags(CCString::kCaseInsensitive);
  const char* record = whole.GetText();
  // With no delimiter to find, the token is the whole text, and found is set to zero rather than
  // left at its old value.
  CCString all = whole.TakeToken(nullptr, &found);
  EXPECT_EQ(found, '\0');
  EXPECT_EQ(all.GetText(), record);  // takes over the record
  EXPECT_EQ(all.GetFlags(), 0);
  EXPECT_TRUE(whole.IsEmpty());

  CCString lead(",x");
  lead.SetFlags(CCString::kCaseInsensitive | 1);
  // Leading delimiters are not skipped: ",x" gives an empty token first and leaves "x".
  CCString first = lead.TakeToken(",", &found);
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(Str(lead), "x");
  CCString trailing("x,");
  trailing.SetFlags(CCString::kCaseInsensitive | 1);
  CCString t = trailing.TakeToken(",", nullptr);
  EXPECT_EQ(t.GetFlags(), CCString::kCaseInsensitive);  // radix bits dropped by assignment
  EXPECT_TRUE(trailing.IsEmpty());

  CCString crlf("a\r\nb");
  EXPECT_EQ(Str(crlf.TakeLine()), "a");
  EXPECT_EQ(Str(crlf), "b");
  // Only "\r\n" counts as a pair. In "\n\r" the line ends at the '\n' and the '\r' begins the next
  // one.
  CCString lfcr("a\n\rb");
  EXPECT_EQ(Str(lfcr.TakeLine()), "a");
  EXPECT_EQ(Str(lfcr), "\rb");
  CCString last("tail");
  EXPECT_EQ(Str(last.TakeLine()), "tail");
  EXPECT_TRUE(last.IsEmpty());
}

TEST(CCStringTest, BufferLengthAndReserve) {
  CCString s("abc");
  CCString shared(s);
  // Writing through the pointer must not reach the other holder, so the call detaches first. It
  // keeps "abc" and puts the terminator at index 5, which makes the capacity 5 + 1 = 6.
  char* p = s.GetBufferSetLength(5);
  EXPECT_EQ(p[5], '\0');
  p[3] = 'd';
  p[4] = 'e';
  EXPECT_EQ(Str(s), "abcde");
  EXPECT_EQ(Str(shared), "abc");
  EXPECT_EQ(s.GetCapacity(), 6);
  s.GetBufferSetLength(2);
  EXPECT_EQ(Str(s), "ab");
  // A negative length is ignored rather than taken as zero.
  s.GetBufferSetLength(-1);
  EXPECT_EQ(Str(s), "ab");
  s.SetLength(0);
  EXPECT_EQ(s.GetCapacity(), 0);

  CCString r;
  r.Reserve(0);
  EXPECT_EQ(r.GetCapacity(), 0);
  r.Reserve(10);
  EXPECT_EQ(r.GetCapacity(), 10);
  EXPECT_TRUE(r.IsEmpty());
  r.Append("abc");
  EXPECT_EQ(r.GetCapacity(), 10);
  r.Reserve(5);  // below the capacity: nothing
  EXPECT_EQ(r.GetCapacity(), 10);
  // A request equal to the capacity is not skipped, and it yields one more than asked, unlike the
  // same request on the empty string above.
  r.Reserve(10);
  EXPECT_EQ(r.GetCapacity(), 11);
  CCString sharing(r);
  // Zero asks for the tightest fit, three characters and the terminator, which makes 4.
  r.Reserve(0);  // changes the shared record's capacity, not its text
  EXPECT_EQ(sharing.GetCapacity(), 4);
  EXPECT_EQ(Str(sharing), "abc");

  CCString grown("x");
  grown.Append("yz");
  EXPECT_EQ(grown.GetCapacity(), 4);  // in-place growth leaves no spare room
}

TEST(CCStringTest, ToInt64) {
  struct Case {
    const char* text;
    int base;
    int64_t value;
  } cases[] = {
      {"123:x", 10, 123},
      {"-17", 10, -17},
      {"abc", 10, 0},
      {"", 10, 0},
      {"0x1F", 16, 31},
      {"ff", 16, 255},
      {"0X10", 16, 16},
      {"0x", 16, 0},
      {"-0x10", 16, -16},
      {" 5", 10, 0},
      {"+5", 10, 0},
      {"12a", 10, 12},
      {"18446744073709551617", 10, 1},  // wraps silently
      {"z", 36, 35},
      {"9", 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CCString(c.text).ToInt64(c.base), c.value) << c.text;
}

// True needs at least one multi-byte sequence and no malformed byte anywhere, so plain ASCII is
// false and so is a good sequence followed by a stray byte. Overlong forms, surrogates and values
// above U+10FFFF count as malformed.
TEST(CCStringTest, HasUTF8Sequences) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"plain ascii", false},     {"caf\xC3\xA9", true},
      {"x\xC3", false},           {"\xC3", false},
      {"\xC1\x81", false},        {"\xE0\x9F\x80", false},
      {"\xE0\xA0\x80", true},     {"\xED\xA0\x80", false},
      {"\xED\x9F\xBF", true},     {"\xF0\x8F\x80\x80", false},
      {"\xF0\x90\x80\x80", true}, {"\xF5\x80\x80\x80", false},
      {"\xC3\xA9\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CCString(c.text).HasUTF8Sequences(), c.expected) << c.text;
}

TEST(CCStringTest, WideConversions) {
  CCString text("G\xC3\xA9ographie \xF0\x9F\x8E\xAE");
  CCWideString wide = text.ToWide();
  // Eleven characters up to and including the space take one unit each, and the last one lies
  // above U+FFFF and takes a surrogate pair: 11 + 2 = 13, with the high half at index 11.
  ASSERT_EQ(wide.GetLength(), 13);
  EXPECT_EQ(wide.GetText()[1], u'\u00E9');
  EXPECT_EQ(wide.GetText()[11], 0xD83C);
  EXPECT_EQ(Str(wide.ToUTF8()), Str(text));
  // The expected literal is split because "be" would otherwise be read as further hex digits of
  // the escape.
  EXPECT_EQ(Str(CCString::FromWide(u"\u00FCber")),
            "\xC3\xBC"
            "ber");
  EXPECT_TRUE(CCString().ToWide().IsEmpty());
  EXPECT_TRUE(CCWideString::FromUTF8("").IsEmpty());
  EXPECT_TRUE(CCWideString(static_cast<const char16_t*>(nullptr)).IsEmpty());
  EXPECT_EQ(CCWideString().GetText()[0], 0);
  // Malformed input becomes U+FFFD.
  CCWideString bad = CCString(
                         "a\xFF"
                         "b")
                         .ToWide();
  ASSERT_EQ(bad.GetLength(), 3);
  EXPECT_EQ(bad.GetText()[1], 0xFFFD);
  // A high surrogate followed by the terminator has no partner, so it turns into U+FFFD, written
  // in UTF-8 as EF BF BD.
  const char16_t lone[] = {u'x', 0xD800, 0};
  EXPECT_EQ(Str(CCString::FromWide(lone)), "x\xEF\xBF\xBD");
  CCWideString copy(wide);
  EXPECT_EQ(copy.GetText(), wide.GetText());
}

TEST(CCStringTest, WideStringAssignedToItselfKeepsItsText) {
  CCWideString wide = CCString("self").ToWide();
  CCWideString& same = wide;
  // With a single holder, releasing the old record before taking the new one would free the text
  // about to be kept.
  wide = same;
  EXPECT_EQ(Str(wide.ToUTF8()), "self");
  CCWideString shared(wide);
  wide = same;  // with a second holder of the record
  EXPECT_EQ(Str(wide.ToUTF8()), "self");
  EXPECT_EQ(wide.GetText(), shared.GetText());
}

TEST(CCStringTest, CopiesMayBeDroppedOnOtherThreads) {
  CCString shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Capturing by value gives each thread a holder of its own, so the count of one record is
    // raised and lowered from eight threads at once. A count that is not atomic could free the
    // record early or leak it.
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        CCString copy(shared);
        CCString other;
        other = copy;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Str(shared), "shared text");
}

// Copying the whole body on each of the 8192 appends would move about 128 GB in total. No time is
// asserted, so a loss of in-place growth shows only as a slow run.
TEST(CCStringTest, RepeatedAppendsOfLargeBodiesStayCheap) {
  // 32 MB in 4 KB pieces: exact-size growth through realloc keeps this fast.
  std::string piece(4096, 'x');
  CCString body;
  for (int i = 0; i < 8192; ++i) body.AppendBytes(piece.data(), static_cast<int>(piece.size()));
  EXPECT_EQ(body.GetLength(), 8192 * 4096);
  EXPECT_EQ(body.GetAt(body.GetLength() - 1), 'x');
}

}  // namespace
