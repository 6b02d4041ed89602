// Captured standard output and standard error: text is stored in the host's
// line form ("%n" for a newline, "%%" for a percent sign, "%1z" heading error
// text); the bridge's report entries hand it to the host.
#include <cstring>

#include "prxlibc.h"
#include "prxmsg.h"
#include "prxpool.h"

namespace {

constexpr int32_t CAPTURE_START = 4096;
// Room the error capture keeps for what is written on the way out for want
// of memory ("Out of memory!", then the error of the guard that takes the
// exit): other text grows the buffer rather than fill it, and is lost when
// it cannot.
constexpr int32_t ERR_ROOM_KEPT = 64;
static_assert(sizeof(PERLGCB::err_room) >= ERR_ROOM_KEPT);

// A larger buffer for the capture, its text carried over; false when the
// pool has none (the capture is left as it was). The control block's own
// room, taken when the pool had no first buffer, is left, not freed.
bool capture_grow(PERLGCB* gcb, prx_capture* cap)
{
    int64_t capacity = cap->cap < CAPTURE_START ? CAPTURE_START : int64_t{cap->cap} * 2;
    if (capacity > INT32_MAX)
        return false;
    char* grown;
    if (cap->buf == gcb->err_room) {
        grown = static_cast<char*>(pool_try_malloc(gcb, static_cast<uint64_t>(capacity)));
        if (grown)
            std::memcpy(grown, cap->buf, static_cast<size_t>(cap->len));
    } else {
        grown = static_cast<char*>(pool_try_realloc(gcb, cap->buf, static_cast<uint64_t>(capacity)));
    }
    if (!grown)
        return false;
    cap->buf = grown;
    cap->cap = static_cast<int32_t>(capacity);
    return true;
}

// Appends bytes in line form; false when the buffer cannot grow (the bytes of
// this call are then lost and the capture keeps its previous length).
bool capture_append(PERLGCB* gcb, PrxStream stream, const uint8_t* data, uint64_t n)
{
    prx_capture* cap = stream == PRX_STDOUT ? &gcb->out : &gcb->err;
    // The error capture's kept room is filled only once memory has run out.
    int32_t kept = stream == PRX_STDERR && !gcb->memory_ran_out ? ERR_ROOM_KEPT : 0;
    if (cap->len == 0) {
        // A reader that took the text reset the length and left the buffer:
        // it is used again. Never the failing funnel for a new one: its
        // report of no memory is written here.
        if (!cap->buf || cap->cap <= 0) {
            cap->buf = nullptr;
            cap->cap = 0;
            if (!capture_grow(gcb, cap)) {
                // The control block's own room is all kept room.
                if (stream != PRX_STDERR || kept)
                    return false;
                cap->buf = gcb->err_room;
                cap->cap = static_cast<int32_t>(sizeof gcb->err_room);
            }
        }
        if (stream == PRX_STDERR) {
            std::memcpy(cap->buf, "%1z", 3);
            cap->len = 3;
        }
    }
    int32_t start = cap->len;
    char* buf = cap->buf;
    int64_t len = cap->len;
    int64_t room = int64_t{cap->cap} - kept;
    for (uint64_t i = 0; i < n; i++) {
        uint8_t c = data[i];
        int need = (c == '\n' || c == '%') ? 2 : 1;
        while (room - len < need) {
            cap->len = static_cast<int32_t>(len);
            if (!capture_grow(gcb, cap)) {
                cap->len = start;
                return false;
            }
            buf = cap->buf;
            room = int64_t{cap->cap} - kept;
        }
        if (c == '\n') {
            buf[len++] = '%';
            buf[len++] = 'n';
        } else if (c == '%') {
            buf[len++] = '%';
            buf[len++] = '%';
        } else {
            buf[len++] = static_cast<char>(c);
        }
    }
    cap->len = static_cast<int32_t>(len);
    return true;
}

}  // namespace

int64_t prx_stream_write(PrxStream stream, const void* data, uint32_t size, uint32_t count)
{
    if (stream != PRX_STDOUT && stream != PRX_STDERR)
        return 0;
    PERLGCB* gcb = interp_of_current_task();
    if (!gcb)
        return 0;
    uint32_t n = size * count;
    if (!capture_append(gcb, stream, static_cast<const uint8_t*>(data), n))
        return 0;
    return n;
}

int64_t prx_fwrite(const void* data, uint32_t size, uint32_t count, PrxStream stream)
{
    return prx_stream_write(stream, data, size, count);
}

int32_t prx_ferror(PrxStream stream)
{
    if (stream == PRX_STDOUT || stream == PRX_STDERR)
        return 0;
    return prx_ferror_unsupported(stream);
}

int32_t prx_fputs(const char* text, PrxStream stream)
{
    uint32_t n = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    return prx_stream_write(stream, text, 1, n) == 0 ? -1 : 0;
}

int32_t prx_fputc(int32_t c, PrxStream stream)
{
    uint8_t b = static_cast<uint8_t>(c);
    prx_stream_write(stream, &b, 1, 1);
    return c;
}

void prx_vfprintf(PrxStream stream, const char* fmt, va_list* args)
{
    PERLGCB* gcb = interp_of_current_task();
    if (!gcb)
        return;
    const char* text = vformat_message(gcb, fmt, args);
    prx_stream_write(stream, text, 1, static_cast<uint32_t>(std::strlen(text)));
}

void prx_fprintf(PrxStream stream, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    prx_vfprintf(stream, fmt, &ap);
    va_end(ap);
}

void prx_write(int32_t, const void* data, uint32_t length)
{
    prx_stream_write(PRX_STDERR, data, 1, length);
}

void prx_stderr_write(PERLGCB* gcb, const char* text, size_t length)
{
    // The STDERR glob and its I/O record lie in the settled part of a copy
    // of the start-up image, which a compile's copy may not have yet: the
    // text of memory run out during that compile comes here first.
    interp_image_complete(gcb);
    PrxStream stream = gcb->stderr_glob ? io_output_stream_of(gcb, gcb->stderr_glob) : 0;
    if (!stream)
        stream = PRX_STDERR;
    prx_fwrite(text, 1, static_cast<uint32_t>(length), stream);
}
