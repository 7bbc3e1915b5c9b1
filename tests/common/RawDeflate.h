#pragma once

#include <QByteArray>

#include <zlib.h>

namespace testing_env {

// `data` compressed as raw deflate blocks ended by a full flush, so that pieces made apart
// can be joined into one stream (and a piece repeated: how the tests make gigabytes of one
// byte cheaply); with `last`, ended as the stream's last block instead.
inline QByteArray RawDeflate(const QByteArray& data, bool last)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size())) + 64), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return out;
}

} // namespace testing_env
