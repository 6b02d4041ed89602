// The name/value store wrappers, the option-string lookup and the 8-bit to
// UTF-16 conversion over the toolkit-services record.
#include "matchmod/xkstore.h"

#include <cstdarg>
#include <cstring>

#include "host/hostcall.h"
#include "matchmod/xklog.h"
#include "matchmod/xkstring.h"

namespace {

// Reads and writes named settings in the host's name/value store and turns their text into
// integers, keywords or countdowns. Reads go through store_get, which answers "absent" when there
// is no services record, so the getters fall back to their defaults or an empty text; other
// failures are also logged. xknrlimit and xknrlook change the entry they read, so calling them
// twice can give different answers. xkOptionLookup scans the host's option string instead of the
// store, and xkHostToWide uses only the transcoder.
constexpr char16_t DEBUG_SETTING[] = u"OSENV.TOV_XKNR_DEBUG";
// Counts the characters of DEBUG_SETTING without its terminator; change both together.
constexpr int32_t DEBUG_SETTING_LENGTH = 20;
// A double holds each integer up to this limit exactly, which the accumulator in integer_rule
// depends on. Its negative doubles as the "not an integer" result of xkWcsToInteger.
constexpr int64_t INT_RULE_LIMIT = 9007199254740992ll;   // 2^53
constexpr int32_t LOOK_CAPACITY = 100;                     // 99 characters and the terminator

// True only when a log object exists, so code guarded by it can pass xk_log() to xkPrintMessage
// without a null test.
bool tracing()
{
    XkServices* s = g_xk_services;
    return s && s->log && s->entry_set(s, DEBUG_SETTING, DEBUG_SETTING_LENGTH);
}

uint32_t store_get(const char16_t* name, int32_t length, int32_t type, void* value, int64_t size, int64_t* stored)
{
    *stored = 0;
    XkServices* s = g_xk_services;
    // Reported as absence because callers answer that status with their default and log nothing.
    if (!s)
        return XKNV_ABSENT;
    return s->nv_get(s, name, length, type, value, size, stored);
}

uint32_t store_set(const char16_t* name, int32_t length, int32_t type, const void* value, int64_t size)
{
    XkServices* s = g_xk_services;
    if (!s)
        return XKNV_ABSENT;
    return s->nv_set(s, name, length, 1, type, value, size, 0, 0);
}

bool wrong_type(uint32_t status) { return status == XKNV_WRONG_TYPE || status == XKNV_WRONG_TYPE2; }

// A failed get or set: print it, issue its status, and the print's own
// failure too.
void report_failure(const char16_t* op, const char16_t* name, int32_t length, const char* wrapper, uint32_t status)
{
    XkLog* log = xk_log();
    if (!log)
        return;
    // The print's result is kept because a nonzero value is itself a message code, issued after
    // the original status.
    int32_t printed = xkPrintMessage(log, XK_LEVEL_ERROR, u"%s failed for %.*S in %hs", 0, op, length, name, wrapper);
    xkHostMessage(log, XK_LEVEL_ERROR, status);
    if (printed)
        xkHostMessage(log, XK_LEVEL_ERROR, static_cast<uint32_t>(printed));
}

// A length of zero or less means the name is terminated and gets measured; a positive length is
// taken as given, so such a name needs no terminator.
int32_t measured(const char16_t* name, int32_t length) { return length > 0 ? length : xkWcsLen(name); }

// The characters a text read stored in a buffer of `capacity` characters,
// one of them kept for the terminator: the host's byte count is trusted
// only within the buffer it was offered.
int32_t stored_units(int64_t stored, int32_t capacity)
{
    // The store counts bytes, two per character. With capacity 100, 300 bytes give 150 and are cut
    // to 99, which keeps text[n] inside the buffer for the terminator.
    int64_t n = stored / 2;
    if (n < 0)
        return 0;
    return n > capacity - 1 ? capacity - 1 : static_cast<int32_t>(n);
}

// The integer rule: blanks, an optional sign, digits, an optional "." with
// only zeros after it, blanks. Above 2^53 a positive number gives 2^53 and a
// negative one is refused.
bool integer_rule(const char16_t* t, int32_t n, int64_t* out)
{
    int32_t i = 0;
    while (i < n && t[i] == u' ')
        i++;
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    int32_t digits = 0;
    double acc = 0;
    bool over = false;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') {
        acc = acc * 10 + (t[i] - u'0');
        // Tested after each digit; acc only grows, so once set the flag stays right however long
        // the number is. "9007199254740994" sets it and yields 2^53.
        if (acc > static_cast<double>(INT_RULE_LIMIT))
            over = true;
        i++;
        digits++;
    }
    // Refuses texts such as "", "+" and ".0", which have no digit before the point.
    if (!digits)
        return false;
    if (i < n && t[i] == u'.') {
        i++;
        while (i < n && t[i] == u'0')
            i++;
    }
    while (i < n && t[i] == u' ')
        i++;
    // Leftover characters refuse the text: " -7.00 " gives -7 and "12." gives 12, but "12.5" stops
    // at the 5.
    if (i < n)
        return false;
    if (over) {
        if (negative)
            return false;
        *out = INT_RULE_LIMIT;
        return true;
    }
    // Reached only with acc at or below 2^53, so the conversion is exact and the negation cannot
    // overflow.
    int64_t v = static_cast<int64_t>(acc);
    *out = negative ? -v : v;
    return true;
}

enum class Read { ok, absent, refused, failed };

// An integer entry, or a text entry under the integer rule.
Read read_integer(const char16_t* name, int32_t length, const char* wrapper, int64_t* out)
{
    int64_t stored = 0;
    int64_t v = 0;
    uint32_t status = store_get(name, length, XKNV_INT64, &v, 8, &stored);
    if (status == 0) {
        *out = v;
        return Read::ok;
    }
    if (wrong_type(status)) {
        char16_t text[LOOK_CAPACITY];
        // Offers 99 characters, 198 bytes, so that the terminator below always has a place.
        status = store_get(name, length, XKNV_TEXT, text, (LOOK_CAPACITY - 1) * 2, &stored);
        if (status == 0) {
            int32_t n = stored_units(stored, LOOK_CAPACITY);
            text[n] = 0;
            if (integer_rule(text, n, &v)) {
                *out = v;
                return Read::ok;
            }
            if (XkLog* log = xk_log())
                xkHostMessage(log, XK_LEVEL_ERROR, XKNR_MSG_NOT_INTEGER, n, text, length, name, -INT_RULE_LIMIT,
                              INT_RULE_LIMIT);
            return Read::refused;
        }
    }
    // Here status is from the text read if one was made, otherwise from the integer read.
    if (status == XKNV_ABSENT)
        return Read::absent;
    report_failure(u"xkNameValueGet", name, length, wrapper, status);
    return Read::failed;
}

}  // namespace

// Returns the text's length in characters. A capacity of zero or less is returned unchanged
// without touching the buffer, so callers can treat results of zero or less as "no text".
int32_t xknrtget(const char16_t* name, int32_t name_length, char16_t* out, int32_t capacity)
{
    if (capacity <= 0)
        return capacity;
    // Capacity 1 holds only the terminator: the empty text, length 0.
    out[0] = 0;
    if (capacity == 1 || !name)
        return 0;
    int32_t length = measured(name, name_length);
    int64_t stored = 0;
    int32_t n = 0;
    // The size is in bytes and leaves out the last character, which is reserved for the
    // terminator.
    uint32_t status = store_get(name, length, XKNV_TEXT, out, static_cast<int64_t>(capacity) * 2 - 2, &stored);
    if (status == 0) {
        n = stored_units(stored, capacity);
        out[n] = 0;
    } else {
        // Whatever a failed read left in the buffer is not the entry's text.
        out[0] = 0;
        if (status != XKNV_ABSENT)
            report_failure(u"xkNameValueGet", name, length, "xknrtget", status);
    }
    if (tracing())
        xkPrintMessage(xk_log(), XK_LEVEL_INFO, u"%hs(%.*S)='%s'", 0, "xknrtget", length, name, out);
    return n;
}

int64_t xknrlget(const char16_t* name, int32_t name_length, int64_t dflt)
{
    if (!name)
        return dflt;
    int32_t length = measured(name, name_length);
    int64_t v = dflt;
    if (read_integer(name, length, "xknrlget", &v) != Read::ok)
        v = dflt;
    if (tracing())
        xkPrintMessage(xk_log(), XK_LEVEL_INFO, u"%hs(%.*S)=%lli", 0, "xknrlget", length, name,
                       static_cast<long long>(v));
    return v;
}

double xknrdget(const char16_t* name, int32_t name_length, double dflt)
{
    if (!name)
        return dflt;
    int32_t length = measured(name, name_length);
    double v = dflt;
    int64_t stored = 0;
    uint32_t status = store_get(name, length, XKNV_DOUBLE, &v, 8, &stored);
    if (status != 0) {
        // Whatever a failed read left in the value is not the entry's.
        v = dflt;
        if (status != XKNV_ABSENT)
            report_failure(u"xkNameValueGet", name, length, "xknrdget", status);
    }
    if (tracing())
        xkPrintMessage(xk_log(), XK_LEVEL_INFO, u"%hs(%.*S)=%20g", 0, "xknrdget", length, name, v);
    return v;
}

// Counts an entry down by one on each call and stores the result: 3 returns 2, then 1, then 0, and
// from then on -1. An entry that is not set returns the default and is not created.
int64_t xknrlimit(const char16_t* name, int32_t name_length, int64_t dflt)
{
    XkServices* s = g_xk_services;
    if (!name || !s)
        return dflt;
    int32_t length = measured(name, name_length);
    if (!s->entry_set(s, name, length))
        return dflt;
    bool trace = tracing();
    XkLog* log = xk_log();
    int64_t v = 0;
    int64_t result;
    if (read_integer(name, length, "xknrlimit", &v) != Read::ok) {
        if (trace)
            xkPrintMessage(log, XK_LEVEL_ERROR,
                           u"xkNameValueGet failed for %.*S in %hs. The existing value may not be a XKChar string "
                           u"or TOVLONG.",
                           0, length, name, "xknrlimit");
        // An unreadable entry is replaced by 100, so later calls count down from there instead of
        // failing again.
        result = 100;
    } else {
        if (v == 1 && log)
            xkHostMessage(log, XK_LEVEL_NOTE, XKNR_MSG_LIMIT_USED, length, name);
        // Zero and negative values collapse to -1, which also keeps the subtraction away from the
        // lowest int64 value.
        result = v <= 0 ? -1 : v - 1;
    }
    if (trace)
        xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S)=%lli", 0, "xknrlset", length, name,
                       static_cast<long long>(result));
    uint32_t status = store_set(name, length, XKNV_INT64, &result, 8);
    // The integer write comes first; only a type mismatch leads to the text form, which
    // read_integer can parse on the next call.
    if (wrong_type(status) && log) {
        // The entry holds text: write the count as text.
        char16_t text[24];
        int32_t n = 0;
        xkHostWrite(log, u"%lli", 0, text, 24, &n, static_cast<long long>(result));
        // A 64-bit integer needs at most 20 characters with its sign, so a count outside 0 to 23
        // cannot be a valid length and must not size the write.
        if (n < 0 || n > 23)
            n = 0;
        status = store_set(name, length, XKNV_TEXT, text, static_cast<int64_t>(n) * 2);
        if (trace)
            xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S)='%.*S'", 0, "xknrlset", length, name, n, text);
    }
    if (status != 0 && status != XKNV_ABSENT)
        report_failure(u"xkNameValueSet", name, length, "xknrlset", status);
    if (trace)
        xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S)=%lli", 0, "xknrlimit", length, name,
                       static_cast<long long>(result));
    return result;
}

// The variable arguments are pairs of a UTF-16 keyword and an int32_t code, ended by a null
// pointer. That end marker must be passed as a pointer, since va_arg reads it as one. The first
// matching pair wins.
int32_t xknrlook(const char16_t* name, int32_t name_length, int32_t dflt, ...)
{
    if (!name)
        return dflt;
    int32_t length = measured(name, name_length);
    char16_t text[LOOK_CAPACITY];
    int32_t n = xknrtget(name, length, text, LOOK_CAPACITY);
    // An absent and an empty entry both end here, which is why emptying the setting below silences
    // later calls.
    if (n <= 0)
        return dflt;
    n = xkWcsTrimLength(text, n);
    // Only the stored text is converted; keywords are compared as passed, so they must already be
    // in upper case.
    xkWcsUpper(text, n);
    bool trace = tracing();
    XkLog* log = xk_log();
    va_list ap;
    va_start(ap, dflt);
    for (;;) {
        const char16_t* keyword = va_arg(ap, const char16_t*);
        if (!keyword)
            break;
        int32_t code = va_arg(ap, int32_t);
        int32_t kl = xkWcsLen(keyword);
        // Equal lengths are required first, so a prefix does not match and memcmp stays within
        // both texts.
        if (kl == n && std::memcmp(keyword, text, static_cast<size_t>(n) * 2) == 0) {
            va_end(ap);
            if (trace) {
                xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S) '%.*S' == '%.*S' %i", 0, "xknrlook", length, name, n,
                               text, kl, keyword, code);
                xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S)=%i '%.*S'", 0, "xknrlook", length, name, code, n, text);
            }
            return code;
        }
        if (trace)
            xkPrintMessage(log, XK_LEVEL_INFO, u"%hs(%.*S) '%.*S' != '%.*S' %i", 0, "xknrlook", length, name, n, text,
                           kl, keyword, code);
    }
    va_end(ap);
    // Not a keyword: report it once and empty the setting, so that the next
    // read takes the default silently.
    int32_t issued = log ? xkHostMessage(log, XK_LEVEL_ERROR, XKNR_MSG_NOT_KEYWORD, n, text, length, name) : 0;
    // The setting is emptied before a failure of the message itself is issued, so the reset does
    // not depend on that message having worked.
    uint32_t status = store_set(name, length, XKNV_TEXT, u"", 0);
    if (status != 0 && status != XKNV_ABSENT)
        report_failure(u"xkNameValueSet", name, length, "xknrtset", status);
    if (issued && log)
        xkHostMessage(log, XK_LEVEL_ERROR, static_cast<uint32_t>(issued));
    return dflt;
}

// The text must be terminated. A start equal to its length is allowed but leaves no digits, so it
// gives -2^53; the text "-9007199254740992" gives the same value, and callers cannot tell the two
// apart.
int64_t xkWcsToInteger(const char16_t* text, int32_t start)
{
    if (!text || start < 0)
        return -INT_RULE_LIMIT;
    int32_t n = xkWcsLen(text);
    if (start > n)
        return -INT_RULE_LIMIT;
    int64_t v = 0;
    return integer_rule(text + start, n - start, &v) ? v : -INT_RULE_LIMIT;
}

// Returns 0 if the option is not found, 1 if it is present without a usable integer, else the
// integer after "=". The scan runs to the end, so a later match replaces an earlier one, and "=0"
// reads the same as not found.
int32_t xkOptionLookup(const char* name)
{
    static constexpr int32_t OPTION_BUFFER = 1024;
    char buffer[OPTION_BUFFER];
    int32_t size = OPTION_BUFFER;
    host_task* main_task = host_task_handle(host_main_task());
    if (xkOptionString(nullptr, 4163, 0, 0, 0, buffer, &size, 0, main_task) != 0 || size <= 0)
        return 0;
    int32_t len = size < OPTION_BUFFER ? size : OPTION_BUFFER;
    // Read as unsigned bytes because they index the host's tables; a negative char would index
    // before the table.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
    const uint8_t* up = g_host_vector->upper;
    const uint8_t* cc = g_host_vector->cclass;

    const uint8_t* req = reinterpret_cast<const uint8_t*>(name ? name : "");
    // A leading dash and the blanks after it are dropped from the requested name, since matching
    // starts at the first character of each word in the option string.
    if (*req == '-') {
        req++;
        while (*req == ' ')
            req++;
    }
    int32_t result = 0;
    int32_t p = 0;
    while (p < len) {
        while (p < len && (cc[b[p]] & HC_SPACE))
            p++;
        if (p >= len)
            break;
        int32_t i = p, j = 0;
        bool used_up = false;
        for (;;) {
            // A star in the option string accepts the rest of the name: "RNG*" matches "-rngseed",
            // and "RNG*=5" returns 5.
            if (i < len && b[i] == '*') {
                i++;
                used_up = true;
                break;
            }
            if (!req[j] || req[j] == ' ') {
                used_up = true;
                break;
            }
            if (i >= len || up[b[i]] != up[req[j]])
                break;
            i++;
            j++;
        }
        // The word must stop where the name does: for the name "trace", "TRACE=2" matches but
        // "TRACER" and "TRACE_X" do not.
        bool ends = !(i < len && ((cc[b[i]] & (HC_UPPER | HC_LOWER | HC_DIGIT)) || b[i] == '_'));
        if (used_up && ends) {
            result = 1;
            if (i < len && b[i] == '=') {
                int32_t s = i + 1, e = s;
                while (e < len && !(cc[b[e]] & HC_SPACE))
                    e++;
                int32_t consumed = 0, value = 0;
                // If the text after "=" does not convert, the result stays at the 1 set above.
                if (xkTextToInteger(buffer + s, e - s, 0, &consumed, &value) == 0)
                    result = value;
                i = e;
            }
        }
        // Skips what is left of the word after a match or a mismatch, so the next comparison
        // starts at a word boundary.
        while (i < len && !(cc[b[i]] & HC_SPACE))
            i++;
        p = i;
    }
    if (result != 0) {
        xkGroup39Slot108(nullptr, -1);
        xkGroup39Slot138(nullptr, 28, 1);
        xkGroup39Slot108(nullptr, 0);
    }
    return result;
}

// The output needs room for count UTF-16 characters, and no terminator is added here. Without a
// converter, or with a count of zero or less, it returns 0 and leaves the output alone.
int32_t xkHostToWide(const char* text, char16_t* out, int32_t count)
{
    XkServices* s = g_xk_services;
    XkConverter* cv = s && s->transcoder ? s->transcoder->converter : nullptr;
    if (!cv || count <= 0)
        return 0;
    int32_t produced = 0;
    uint32_t status = cv->convert(cv, text, count, out, count * 2, &produced, 0);
    // A failed status is issued as a message but does not change the return value, which still
    // reflects what the converter said it produced.
    if (status)
        if (XkLog* log = xk_log())
            xkHostMessage(log, XK_LEVEL_ERROR, status);
    // Bytes to characters: 10 bytes produced return 5.
    return produced / 2;
}
