// The stand-in host's toolkit-services record: name/value store, log object
// and its message catalogue, case service, system information, transcoder.
#include "hostsim/toolkit.h"

#include <cpuid.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hostsim/hostsim.h"

namespace hostsim {

namespace {

// Plays the toolkit services of a host, so that a module can run against state which a test sets
// up and inspects. toolkit_init hangs the callbacks below on the services record. The module calls
// through those pointers, and each callback that needs state fetches the current host's Toolkit
// through tk(), not from the record pointer it is handed. Forced statuses, the clock and the
// processor settings steer the answers, while the recorders keep what was asked and printed. Log
// texts pass through format16 and are stored as UTF-8.
std::string hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Reading stops at length or at the first NUL, whichever comes first, so "abc" with length 2 gives
// "AB" and a length of zero or less gives an empty key. Only ASCII letters are folded.
std::u16string upper_key(const char16_t* name, int32_t length)
{
    std::u16string k;
    for (int32_t i = 0; i < length && name[i]; i++) {
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
        k += c;
    }
    return k;
}

std::u16string upper_key(const std::string& name)
{
    std::u16string w = to_u16(name);
    return upper_key(w.data(), static_cast<int32_t>(w.size()));
}

Toolkit& tk() { return host().tk(); }

// Any level outside 1 to 4, zero and negatives included, is shown as DUMP.
const char* level_name(int32_t level)
{
    switch (level) {
    case 4: return "ERROR";
    case 3: return "WARNING";
    case 2: return "NOTE";
    case 1: return "INFO";
    default: return "DUMP";
    }
}

// ---- the store -------------------------------------------------------------

uint8_t svc_entry_set(XkServices*, const char16_t* name, int32_t length)
{
    Toolkit& t = tk();
    if (!name)
        return 0;
    // A declared entry without a value counts as set here, although svc_nv_get answers XKNV_ABSENT
    // for it.
    return t.store.count(upper_key(name, length)) ? 1 : 0;
}

uint32_t svc_nv_get(XkServices*, const char16_t* name, int32_t length, int32_t type, void* value, int64_t size,
                    int64_t* stored)
{
    Toolkit& t = tk();
    std::u16string key = upper_key(name, length);
    // Recorded before any outcome is decided, so reads that fail or find nothing show up in
    // store_calls too.
    t.store_calls.push_back("get " + to_utf8(key) + " " + std::to_string(type));
    // Cleared first, so that every failure return below leaves a count of 0.
    if (stored)
        *stored = 0;
    // A forced status wins over the store and works for names the store lacks. The lookup uses the
    // folded key, so fail_get must be filled with upper-case names.
    auto f = t.fail_get.find(key);
    if (f != t.fail_get.end())
        return f->second;
    auto it = t.store.find(key);
    if (it == t.store.end() || it->second.type == 0)
        return XKNV_ABSENT;
    const NvEntry& e = it->second;
    // Values are not converted: an integer entry read as a double is refused, not cast.
    if (e.type != type)
        return XKNV_WRONG_TYPE;
    switch (type) {
    case XKNV_DOUBLE:
        if (size < 8)
            return XKNV_WRONG_TYPE2;
        std::memcpy(value, &e.d, 8);
        if (stored)
            *stored = 8;
        return 0;
    case XKNV_INT64:
        if (size < 8)
            return XKNV_WRONG_TYPE2;
        std::memcpy(value, &e.i, 8);
        if (stored)
            *stored = 8;
        return 0;
    default: {
        // Text: as many whole characters as the buffer takes.
        int64_t bytes = static_cast<int64_t>(e.text.size()) * 2;
        // Six bytes of "ABC" read into a 5-byte buffer are cut to 5 & ~1 = 4, two characters. The
        // status is still 0 and no terminator is added, so the caller has to go by the stored
        // count.
        if (bytes > size)
            bytes = size & ~int64_t{1};
        if (bytes > 0)
            std::memcpy(value, e.text.data(), static_cast<size_t>(bytes));
        if (stored)
            *stored = bytes;
        return 0;
    }
    }
}

uint32_t svc_nv_set(XkServices*, const char16_t* name, int32_t length, int32_t, int32_t type, const void* value,
                    int64_t size, int64_t, int64_t)
{
    Toolkit& t = tk();
    std::u16string key = upper_key(name, length);
    t.store_calls.push_back("set " + to_utf8(key) + " " + std::to_string(type));
    auto f = t.fail_set.find(key);
    if (f != t.fail_set.end())
        return f->second;
    // Checked before the store is touched, because the indexing below creates a missing entry and
    // a refused type must not leave one behind.
    if (type != XKNV_DOUBLE && type != XKNV_INT64 && type != XKNV_TEXT)
        return XKNV_WRONG_TYPE2;
    // A new name gets an entry of type 0, just like a declared one, and so passes the type check
    // and takes the type of this value.
    NvEntry& e = t.store[key];
    // An entry keeps the type of its first value.
    if (e.type != 0 && e.type != type)
        return XKNV_WRONG_TYPE;
    e.type = type;
    // The numeric cases copy 8 bytes whatever size says, so value must point to that many. Text
    // rounds an odd size down, 5 bytes giving two characters, and a size of zero or less stores an
    // empty string.
    if (type == XKNV_DOUBLE)
        std::memcpy(&e.d, value, 8);
    else if (type == XKNV_INT64)
        std::memcpy(&e.i, value, 8);
    else
        e.text.assign(static_cast<const char16_t*>(value), static_cast<size_t>(size > 0 ? size / 2 : 0));
    return 0;
}

// ---- the log object ----------------------------------------------------------

int32_t log_write(XkLog*, const char16_t* format, int64_t, char16_t* buffer, int32_t size, int32_t* length,
                  va_list args)
{
    Toolkit& t = tk();
    std::u16string s = format16(format ? format : u"", args);
    // The recorder gets the whole text, even when the caller's buffer takes only part of it.
    t.writes.push_back(to_utf8(s));
    int32_t status = 0;
    // Without room for a terminator the buffer is not touched, and the result 1 reports the text
    // as cut.
    if (size <= 0) {
        if (length)
            *length = 0;
        return 1;
    }
    size_t n = s.size();
    // One unit is reserved for the terminator: "ABCDE" with size 4 gives n = 3, stores "ABC" and a
    // NUL, and returns 1. The length handed back leaves out the terminator.
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        status = 1;
    }
    std::memcpy(buffer, s.data(), n * 2);
    buffer[n] = 0;
    if (length)
        *length = static_cast<int32_t>(n);
    return status;
}

int32_t log_print(XkLog*, int32_t level, const char16_t* format, int64_t, va_list args)
{
    Toolkit& t = tk();
    std::string s = to_utf8(format16(format ? format : u"", args));
    t.prints.push_back({level, s});
    t.host->event(std::string("PRINT ") + level_name(level) + " " + s);
    // The answer is whatever the test put in print_result and does not depend on the text or
    // level.
    return t.print_result;
}

int32_t log_message(XkLog*, int32_t level, uint32_t code, va_list args)
{
    Toolkit& t = tk();
    const char* f = Toolkit::message_format(code);
    // For a code outside the catalogue the arguments are left unread, since their types are
    // unknown. Code 5 becomes "message 0x00000005".
    std::string s = f ? to_utf8(format16(to_u16(f), args)) : "message " + hex32(code);
    t.messages.push_back({level, code, s});
    t.host->event(std::string("MESSAGE ") + hex32(code) + " " + level_name(level) + ": " + s);
    // The message has been recorded by now, so a forced result changes only what the caller sees.
    // A status with its top bit set comes back negative.
    auto it = t.message_result.find(code);
    return it == t.message_result.end() ? 0 : static_cast<int32_t>(it->second);
}

// ---- case service, transcoder, clock-seed record ------------------------------

char16_t case_upper(XkCaseService*, char16_t c, int32_t)
{
    // In these Latin-1, Greek and Cyrillic ranges the two cases lie 32 apart. 0xF7 is the division
    // sign, and 0x3C2, the final sigma, would land on the unassigned 0x3A2, so both are left out.
    // ASCII lies outside the ranges and is returned unchanged.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 32);
    // The capital of this letter lies outside Latin-1, so the distance of 32 does not hold.
    if (c == 0xFF)
        return 0x178;
    return c;
}

char16_t case_lower(XkCaseService*, char16_t c, int32_t)
{
    // The mirror of case_upper: 0xD7 is the multiplication sign and 0x3A2 is unassigned, so
    // neither is shifted.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c == 0x178)
        return 0xFF;
    return c;
}

// 8-bit text is Latin-1 here: each byte becomes the UTF-16 unit of its value.
uint32_t convert_text(XkConverter*, const char* text, int32_t count, char16_t* out, int32_t out_bytes,
                      int32_t* produced, int32_t)
{
    Toolkit& t = tk();
    int32_t n = 0;
    // A forced status keeps the loop from running at all, so nothing is written and produced
    // becomes 0.
    uint32_t status = t.convert_result;
    for (int32_t i = 0; i < count && !status; i++) {
        // With out_bytes 5 the third character would need 6 bytes, so the loop ends with two units
        // written, produced set to 4 and the error status.
        if ((n + 1) * 2 > out_bytes) {
            status = 0x803FC00Au;
            break;
        }
        // Going through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        out[n++] = static_cast<uint8_t>(text[i]);
    }
    if (produced)
        *produced = n * 2;
    return status;
}

XkHostRecord* host_record(XkServices*)
{
    Toolkit& t = tk();
    // A linear congruential step modulo 2^64, so successive calls see different values. The same
    // record is returned each time, so a pointer kept from an earlier call sees the new value as
    // well.
    t.record.varying = t.record.varying * 6364136223846793005ull + 1442695040888963407ull;
    return &t.record;
}

double real_seconds()
{
    // The steady clock has no fixed epoch, so only differences between two readings mean anything.
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(d).count();
}

uint32_t sysinfo(uint32_t cls, void* buffer, uint32_t selector)
{
    Toolkit& t = tk();
    // Counts every query, including those refused below.
    t.sysinfo_calls++;
    if (!buffer)
        return 0x803FC002u;
    if (cls == XK_SYSINFO_CLASS_BLOCK && selector == XK_SYSINFO_SEL_BLOCK) {
        // The caller's buffer must hold the full XK_SYSINFO_SIZE bytes, as all of it is cleared
        // before the seed word goes in.
        std::memset(buffer, 0, XK_SYSINFO_SIZE);
        // The step is odd, so the word does not repeat until 2^64 queries have been made.
        t.seed_word += 0x9E3779B97F4A7C15ull;
        std::memcpy(static_cast<uint8_t*>(buffer) + XK_SYSINFO_SEED_OFFSET, &t.seed_word, 8);
        return 0;
    }
    if (cls == XK_SYSINFO_CLASS_MACHINE && selector == XK_SYSINFO_SEL_PROCESSOR) {
        std::memset(buffer, 0, XK_PROCINFO_SIZE);
        // The record is rebuilt on each query, so changes to processor_status or rdrand take
        // effect and an old feature bit does not linger.
        std::memset(t.processor, 0, sizeof t.processor);
        std::memcpy(t.processor, &t.processor_status, 4);
        bool has = t.rdrand < 0 ? t.real_rdrand() : t.rdrand != 0;
        if (has)
            t.processor[XK_PROCREC_FEATURE_BYTE] |= XK_PROCREC_RDRAND_BIT;
        // The caller receives the address of the Toolkit's own array, not a copy, and the next
        // such query rewrites it. With offer_processor off the address is null but the status is
        // still 0.
        void* rec = t.offer_processor ? t.processor : nullptr;
        std::memcpy(static_cast<uint8_t*>(buffer) + XK_PROCINFO_RECORD_OFFSET, &rec, sizeof rec);
        return 0;
    }
    if (cls == XK_SYSINFO_CLASS_MACHINE && selector == XK_SYSINFO_SEL_CLOCK) {
        double now = t.clock ? t.clock() : real_seconds();
        // The first value minus the second is the clock reading: a clock at 5 gives 1005 and 1000.
        double block[2] = {now + 1000.0, 1000.0};
        std::memcpy(buffer, block, sizeof block);
        return 0;
    }
    return 0x803FC001u;
}

// ---- the formatter -------------------------------------------------------------

void append_padded(std::u16string& out, const std::u16string& s, int width, bool left)
{
    // A text as long as the width or longer is never cut, and the width -1 that format16 uses for
    // "none" adds nothing. "ab" with width 5 gets three spaces.
    if (!left)
        for (int i = static_cast<int>(s.size()); i < width; i++)
            out += u' ';
    out += s;
    if (left)
        for (int i = static_cast<int>(s.size()); i < width; i++)
            out += u' ';
}

}  // namespace

std::u16string to_u16(const std::string& s)
{
    std::u16string w;
    // Iterating as unsigned char keeps bytes from 0x80 up from being sign-extended into the wrong
    // unit.
    for (unsigned char c : s)
        w += static_cast<char16_t>(c);
    return w;
}

std::string to_utf8(const std::u16string& s)
{
    std::string o;
    for (char16_t c : s) {
        if (c < 0x80) {
            o += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            o += static_cast<char>(0xC0 | (c >> 6));
            o += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            o += static_cast<char>(0xE0 | (c >> 12));
            o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o;
}

// Conversions: d i u x X o c (with h, hh, l, ll, z), e E f F g G, p, %;
// s and S take UTF-16 text, hs and hS 8-bit text; a precision counts
// characters.
std::u16string format16(const std::u16string& format, va_list args)
{
    std::u16string out;
    size_t i = 0;
    while (i < format.size()) {
        char16_t c = format[i++];
        // A "%" that ends the format is copied as it stands.
        if (c != u'%' || i >= format.size()) {
            out += c;
            continue;
        }
        // The conversion as printf takes it: "%", the flags, width and precision.
        std::string directive = "%";
        bool left = false;
        while (i < format.size() && std::strchr("-+ #0", static_cast<char>(format[i]))) {
            if (format[i] == u'-')
                left = true;
            directive += static_cast<char>(format[i++]);
        }
        int width = -1;
        if (i < format.size() && format[i] == u'*') {
            width = va_arg(args, int);
            i++;
            if (width < 0) {
                left = true;
                width = -width;
            }
        } else {
            while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
                // Width starts at -1, so the first digit must not be multiplied in: "12" goes from
                // -1 to 1 to 12.
                width = (width < 0 ? 0 : width * 10) + (format[i] - u'0');
                i++;
            }
        }
        int prec = -1;
        if (i < format.size() && format[i] == u'.') {
            i++;
            // A dot without digits means precision 0, so "%.s" yields no characters.
            prec = 0;
            if (i < format.size() && format[i] == u'*') {
                // A negative value counts as no precision, because the later tests look for prec
                // >= 0.
                prec = va_arg(args, int);
                i++;
            } else {
                while (i < format.size() && format[i] >= u'0' && format[i] <= u'9')
                    prec = prec * 10 + (format[i++] - u'0');
            }
        }
        // A single l, z or j already makes the integer cases fetch a 64-bit argument.
        int longs = 0;
        bool half = false;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'l' || format[i] == u'z' ||
                                     format[i] == u'j' || format[i] == u'L')) {
            if (format[i] == u'h')
                half = true;
            else
                longs++;
            if (format[i] == u'z' || format[i] == u'j')
                longs = 2;
            i++;
        }
        // A directive cut off by the end of the format is dropped: "100%l" gives "100".
        if (i >= format.size())
            break;
        char16_t conv = format[i++];
        // Width and precision are written out as numbers, so snprintf finds no "*" that would need
        // an argument of its own. Length modifiers are left out because the integer cases add "ll"
        // themselves.
        if (width >= 0)
            directive += std::to_string(width);
        if (prec >= 0) {
            directive += '.';
            directive += std::to_string(prec);
        }
        // Holds numbers and pointers, which are cut at 511 characters; text and single characters
        // bypass it.
        char buf[512];
        switch (conv) {
        case u'%':
            out += u'%';
            break;
        case u'd':
        case u'i': {
            long long v = longs ? va_arg(args, long long) : va_arg(args, int);
            // A short arrives promoted to int, so it is narrowed again before printing: 70000
            // becomes 4464.
            if (half && !longs)
                v = static_cast<short>(v);
            std::snprintf(buf, sizeof buf, (directive + "lld").c_str(), v);
            out += to_u16(buf);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            unsigned long long v = longs ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
            if (half && !longs)
                v = static_cast<unsigned short>(v);
            std::snprintf(buf, sizeof buf, (directive + "ll" + static_cast<char>(conv)).c_str(), v);
            out += to_u16(buf);
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G': {
            double v = va_arg(args, double);
            std::snprintf(buf, sizeof buf, (directive + static_cast<char>(conv)).c_str(), v);
            out += to_u16(buf);
            break;
        }
        case u'c': {
            int v = va_arg(args, int);
            append_padded(out, std::u16string(1, static_cast<char16_t>(v)), width, left);
            break;
        }
        case u'p': {
            void* v = va_arg(args, void*);
            std::snprintf(buf, sizeof buf, "%p", v);
            out += to_u16(buf);
            break;
        }
        case u's':
        case u'S': {
            std::u16string s;
            if (half) {
                const char* p = va_arg(args, const char*);
                if (!p)
                    p = "(null)";
                for (int k = 0; p[k] && (prec < 0 || k < prec); k++)
                    s += static_cast<char16_t>(static_cast<unsigned char>(p[k]));
            } else {
                const char16_t* p = va_arg(args, const char16_t*);
                if (!p)
                    p = u"(null)";
                for (int k = 0; p[k] && (prec < 0 || k < prec); k++)
                    s += p[k];
            }
            append_padded(out, s, width, left);
            break;
        }
        default:
            // An unknown conversion is echoed without its flags or width and takes no argument, so
            // "%5q" gives "%q".
            out += u'%';
            out += conv;
            break;
        }
    }
    return out;
}

const char* Toolkit::message_format(uint32_t code)
{
    // These formats follow format16: %s and %S take UTF-16 and %hs takes 8-bit text. The arguments
    // are read unchecked, so a changed conversion must still match what the caller of that code
    // passes. Null sends log_message to its fallback text.
    switch (code) {
    case 0x8C7FE80Bu: return "The random-number method name is not recognised; MTHYBRID is used instead.";
    case 0x8C7FE80Cu:
        return "The random-number method needs the processor's random instruction, which is missing; "
               "MTHYBRID is used instead.";
    case 0x8C7FE80Du: return "The random-number method takes no seed.";
    case 0x8C7FE80Fu: return "The random-number method takes no stream number.";
    case 0x8C7FE810u: return "The random-number stream number is out of range.";
    case 0x8C7FE817u: return "The seed %g is ignored: the random-number method %s takes no seed.";
    case 0x8C7FE818u:
        return "The seed %g is above %llu or not a whole number; the random-number method %s uses the seed "
               "%llu (0x%llx).";
    case 0x8C7FE819u: return "The seed %g cannot be brought into the range 1 to %llu; the seed %.17g is used.";
    case 0x8C7FE81Au: return "The stream number %g is ignored: the random-number method %s takes no stream number.";
    case 0x8C7FE81Bu: return "The stream number %g is not a whole number from 0 to %llu for the random-number method %s.";
    case 0x8C7FE81Cu: return "The stream number %llu is above %llu, the largest the random-number method %s accepts.";
    case 0x8C7FE828u: return "The random-number method is %hs.";
    case 0x8C7FE829u: return "The random-number method is %hs, seed %llu (0x%llx).";
    case 0x8C7FE82Au: return "The random-number method is %hs, seed %llu (0x%llx), stream %llu (0x%llx).";
    case 0x8C7FE851u: return "Random-number method registered: %hs.";
    case 0x8C7FE852u: return "The state of the random-number method %hs takes %i bytes.";
    case 0x8C7FE8C8u: return "The value '%.*S' of the setting %.*S is not a whole number from %lli to %lli.";
    case 0x8C7FE8C9u: return "The value '%.*S' of the setting %.*S is not one of its keywords; the setting is cleared.";
    case 0x8C7FE8CAu: return "The limit %.*S is used up; further messages of its kind are not shown.";
    default: return nullptr;
    }
}

void Toolkit::set_text(const std::string& name, const std::string& value)
{
    NvEntry& e = store[upper_key(name)];
    // Starting afresh sidesteps the fixed type that svc_nv_set enforces, so a test can turn a
    // number into text. The setters also ignore fail_set and leave no trace in store_calls.
    e = NvEntry{};
    e.type = XKNV_TEXT;
    e.text = to_u16(value);
}

void Toolkit::set_int(const std::string& name, int64_t value)
{
    NvEntry& e = store[upper_key(name)];
    e = NvEntry{};
    e.type = XKNV_INT64;
    e.i = value;
}

void Toolkit::set_double(const std::string& name, double value)
{
    NvEntry& e = store[upper_key(name)];
    e = NvEntry{};
    e.type = XKNV_DOUBLE;
    e.d = value;
}

// Declaring an existing name discards its value and type.
void Toolkit::declare(const std::string& name) { store[upper_key(name)] = NvEntry{}; }

// The type is forgotten too, so the next set may choose another.
void Toolkit::erase(const std::string& name) { store.erase(upper_key(name)); }

// The pointer refers to the live entry: it shows later sets and stays valid until that entry is
// erased. A declared name gives an entry of type 0, not null.
const NvEntry* Toolkit::find(const std::string& name) const
{
    auto it = store.find(upper_key(name));
    return it == store.end() ? nullptr : &it->second;
}

bool Toolkit::real_rdrand() const
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // Bit 30 of ECX in CPUID leaf 1 reports the RDRAND instruction.
    return (c >> 30) & 1;
}

void toolkit_init(Toolkit& t, Host& h)
{
    // log_print and log_message send events through this pointer, so the host must live as long as
    // the Toolkit is used.
    t.host = &h;
    t.log.write = &log_write;
    t.log.print = &log_print;
    t.log.message = &log_message;
    t.casemap.upper = &case_upper;
    t.casemap.lower = &case_lower;
    t.converter.convert = &convert_text;
    // From here on the Toolkit holds pointers into itself, so it must stay at its address once set
    // up.
    t.transcoder.converter = &t.converter;
    // Process id and address together make the starting value differ between processes and between
    // Toolkits.
    t.record.varying = (static_cast<uint64_t>(getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&t);
    t.seed_word = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull;
    t.services.host_record = &host_record;
    t.services.entry_set = &svc_entry_set;
    t.services.nv_get = &svc_nv_get;
    t.services.nv_set = &svc_nv_set;
    t.services.log = &t.log;
    t.services.casemap = &t.casemap;
    t.services.sysinfo = &sysinfo;
    t.services.transcoder = &t.transcoder;
}

}  // namespace hostsim
