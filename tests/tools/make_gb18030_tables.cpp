// Writes src/core/Gb18030Tables.cpp: the GB18030 code of every character of
// the Basic Multilingual Plane, read off the system's converter (ICU behind
// QStringDecoder). The program carries the result, so it reads and writes
// GB18030 the same way where no such converter exists (Windows builds of Qt
// have no ICU). The test build runs this and compares with the file in the
// tree; to bring the file up to date:
//     build/test/tests/make_gb18030_tables > src/core/Gb18030Tables.cpp

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <vector>

namespace {

constexpr int TwoByteCodes = 126 * 190;
constexpr int FourByteBmpCodes = 39420;

QByteArray fourByteCode(int linear)
{
    char code[4];
    code[3] = char(0x30 + linear % 10);
    linear /= 10;
    code[2] = char(0x81 + linear % 126);
    linear /= 126;
    code[1] = char(0x30 + linear % 10);
    code[0] = char(0x81 + linear / 10);
    return QByteArray(code, 4);
}

} // namespace

int main()
{
    QByteArray codes;
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
            if (b2 != 0x7F)
                codes.append(char(b1)).append(char(b2));
        }
    }
    for (int linear = 0; linear < FourByteBmpCodes; ++linear)
        codes.append(fourByteCode(linear));
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) {
        std::fprintf(stderr, "make_gb18030_tables: this Qt has no GB18030 converter\n");
        return 1;
    }
    const QString chars = decoder.decode(codes);
    if (decoder.hasError() || chars.size() != TwoByteCodes + FourByteBmpCodes) {
        std::fprintf(stderr, "make_gb18030_tables: the converter does not give one character per code\n");
        return 1;
    }
    // The tables assume the codes and the characters are one to one both
    // ways: every code one character, and the converter writes each
    // character with the code that reads back as it.
    std::vector<int> codeOf(0x10000, -1);
    for (int i = 0; i < chars.size(); ++i) {
        const char16_t u = chars[i].unicode();
        if (u < 0x80 || QChar::isSurrogate(u) || codeOf[u] >= 0) {
            std::fprintf(stderr, "make_gb18030_tables: U+%04X is not one code's own\n", unsigned(u));
            return 1;
        }
        codeOf[u] = i;
    }
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (QChar::isSurrogate(u))
            continue;
        QStringEncoder encoder("GB18030");
        const QByteArray written = encoder.encode(QString(QChar(char16_t(u))));
        const int i = codeOf[u];
        const QByteArray read =
            i < TwoByteCodes ? codes.mid(i * 2, 2) : codes.mid(TwoByteCodes * 2 + (i - TwoByteCodes) * 4, 4);
        if (encoder.hasError() || written != read) {
            std::fprintf(stderr, "make_gb18030_tables: U+%04X is written other than it reads\n", unsigned(u));
            return 1;
        }
    }

    std::printf("// GB18030 codes of the Basic Multilingual Plane, as the system's converter\n"
                "// (ICU) reads them. Made by tests/tools/make_gb18030_tables.cpp; do not edit.\n\n"
                "#include \"core/Gb18030Tables.h\"\n\n"
                "namespace pellaro::gb18030 {\n\n");
    std::printf("// The character of each two-byte code, lead byte 0x81..0xFE, then trail\n"
                "// byte 0x40..0xFE without 0x7F.\n"
                "const char16_t TwoByteCharacters[TwoByteCodes] = {");
    for (int i = 0; i < TwoByteCodes; ++i)
        std::printf("%s0x%04X,", i % 12 == 0 ? "\n    " : " ", unsigned(chars[i].unicode()));
    std::printf("\n};\n\n");
    // The four-byte codes of the BMP give the remaining characters in long
    // ascending runs.
    std::vector<std::pair<int, unsigned>> runs;
    for (int i = 0; i < FourByteBmpCodes; ++i) {
        const unsigned u = chars[TwoByteCodes + i].unicode();
        if (runs.empty() || u != chars[TwoByteCodes + i - 1].unicode() + 1u)
            runs.emplace_back(i, u);
    }
    std::printf("// Runs of four-byte codes (numbered from 81 30 81 30) whose characters\n"
                "// follow one another: the first code and its character.\n"
                "const FourByteRun FourByteRuns[FourByteRunCount] = {");
    for (size_t k = 0; k < runs.size(); ++k)
        std::printf("%s{%d, 0x%04X},", k % 6 == 0 ? "\n    " : " ", runs[k].first, runs[k].second);
    std::printf("\n};\n\n} // namespace pellaro::gb18030\n");
    if (runs.size() != 208) {
        std::fprintf(stderr, "make_gb18030_tables: %zu runs; set FourByteRunCount in Gb18030Tables.h\n", runs.size());
        return 1;
    }
    return 0;
}
