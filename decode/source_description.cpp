#include "decode/source_description.h"

// Until the headers are read, the file's format is the decoder's.
SourceDescription describeSource(QIODevice &, const QByteArray &decoder)
{
    SourceDescription source;
    source.format = QString::fromLatin1(decoder);
    return source;
}
