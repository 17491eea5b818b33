#include "verify/verify_copy.h"

#include "platform/file_access.h"
#include "text/helper_thread.h"
#include "text/written_mark.h"

#include <cstring>

namespace {

constexpr std::size_t readWindowBytes = 1 << 17;
constexpr std::size_t canonicalBytes = 1 << 19;

unsigned char sourceBytes[readWindowBytes];
unsigned char copyBytes[readWindowBytes];
unsigned char sourceCanonical[canonicalBytes];
unsigned char copyCanonical[canonicalBytes];
// The source's text is read with blocks of its own: the pass may be
// reading its input at the same time.
TextBlocks sourceBlocks;

constexpr char endOfFile[] = "end of file";

// A source this long has its copy's side read on a thread of its own while
// its own side is read on the run's: the two readings share nothing (each
// side its windows, its file and its read ahead), and only the comparison,
// on the run's thread, looks at both. A shorter one is not worth the
// handing over.
constexpr std::int64_t besideFrom = 1 << 20;

// Where the source comes from: a path, opened for each reading, or a file
// open already, read again from its start.
struct SourceOrigin {
    const char* path;
    int file;
    std::int64_t start;
    std::int64_t size;
};

struct Sides {
    TextInput text;
    bool textOpen;   // opened here, from the path: closed here
    TokenSide source;
    TokenSide copy;
    bool beside;     // the copy's side is filled on a thread of its own
};

bool copyThreadReady();

// Both sides from their starts, writing the short form of the stream or
// the long one.
bool startSides(Sides& sides, const SourceOrigin& origin, int copy, bool shortEnds)
{
    if (origin.path != nullptr) {
        sides.textOpen = openTextInput(sides.text, origin.path) == InputOpening::opened;
        if (!sides.textOpen)
            return false;
    } else {
        if (!setFileReadPosition(origin.file, origin.start))
            return false;
        startTextInput(sides.text, origin.file, origin.size);
    }
    useTextBlocks(sides.text, sourceBlocks);
    startSourceSide(sides.source, sides.text, sourceBytes, sizeof sourceBytes, sourceCanonical,
                    sizeof sourceCanonical);
    startCopySide(sides.copy, copy, copyBytes, sizeof copyBytes, copyCanonical, sizeof copyCanonical);
    sides.source.shortEnds = shortEnds;
    sides.copy.shortEnds = shortEnds;
    sides.beside = inputWhole(sides.text) >= besideFrom && copyThreadReady();
    return true;
}

void endSides(Sides& sides)
{
    if (sides.textOpen)
        closeTextInput(sides.text);
    sides.textOpen = false;
}

// The filling of the copy's side handed to its thread: the run's thread
// waits for it before it looks at the side.
struct CopyFilling {
    TokenSide* side;
    const TokenGrammar* grammar;
};
CopyFilling copyFilling{nullptr, nullptr};

bool fillHandedCopy(void* context)
{
    const CopyFilling& filling = *static_cast<const CopyFilling*>(context);
    return fillCanonical(*filling.side, *filling.grammar);
}

// The thread that fills the copy's side, null until first asked for, and
// left null where the system gives none (the sides are then filled one
// after the other).
HelperThread* copyReader = nullptr;
bool copyReaderAskedFor = false;

bool copyThreadReady()
{
    if (!copyReaderAskedFor) {
        copyReaderAskedFor = true;
        copyReader = startHelperThread();
    }
    return copyReader != nullptr;
}

Verdict fill(Sides& sides, const TokenGrammar& grammar)
{
    if (!sides.beside) {
        if (!fillCanonical(sides.source, grammar))
            return Verdict::sourceUnreadable;
        if (!fillCanonical(sides.copy, grammar))
            return Verdict::copyUnreadable;
        return Verdict::verified;
    }
    copyFilling = CopyFilling{&sides.copy, &grammar};
    handTask(*copyReader, fillHandedCopy, &copyFilling);
    bool sourceFilled = fillCanonical(sides.source, grammar);
    bool copyFilled = awaitTask(*copyReader);
    if (!sourceFilled)
        return Verdict::sourceUnreadable;
    if (!copyFilled)
        return Verdict::copyUnreadable;
    return Verdict::verified;
}

struct Difference {
    bool found;
    std::int64_t tokenStart;   // where the token that holds it begins in
                               // both canonical streams
};

// The offset just past the last token's end in out[0, length), or
// nothing (npos) when there is none.
std::size_t pastLastTokenEnd(const unsigned char* out, std::size_t length)
{
    while (length > 0 && out[length - 1] != tokenEnd)
        --length;
    return length > 0 ? length : static_cast<std::size_t>(-1);
}

// Compares the two streams to their ends, or to the first difference.
Verdict compareStreams(Sides& sides, const TokenGrammar& grammar, Difference& difference)
{
    TokenSide& source = sides.source;
    TokenSide& copy = sides.copy;
    std::int64_t tokenStart = 0;   // of the token the compared stream ends in
    for (;;) {
        Verdict verdict = fill(sides, grammar);
        if (verdict != Verdict::verified)
            return verdict;
        std::size_t common = source.at < copy.at ? source.at : copy.at;
        std::size_t same = common;
        if (std::memcmp(source.out, copy.out, common) != 0) {
            same = 0;
            while (source.out[same] == copy.out[same])
                ++same;
        }
        bool sourceEnded = source.finished && source.at == same;
        bool copyEnded = copy.finished && copy.at == same;
        if (same < common || sourceEnded != copyEnded) {
            std::size_t past = pastLastTokenEnd(source.out, same);
            difference.found = true;
            difference.tokenStart =
                past == static_cast<std::size_t>(-1) ? tokenStart : source.produced + static_cast<std::int64_t>(past);
            return Verdict::differs;
        }
        if (sourceEnded) {
            difference.found = false;
            return Verdict::verified;
        }
        // (The short form tells no token's start: its difference is found
        // again in the long form.)
        std::size_t past = source.shortEnds ? static_cast<std::size_t>(-1) : pastLastTokenEnd(source.out, common);
        if (past != static_cast<std::size_t>(-1))
            tokenStart = source.produced + static_cast<std::int64_t>(past);
        dropCanonical(source, common);
        dropCanonical(copy, common);
    }
}

// Writes token as shown (see tokenShownBytes) from the canonical bytes of a
// token from its start; length bytes are there, ended by a token's end or
// not.
void showToken(const unsigned char* bytes, std::size_t length, char* shown)
{
    if (length == 0) {
        std::memcpy(shown, endOfFile, sizeof endOfFile);
        return;
    }
    std::size_t to = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < length && bytes[i] != tokenEnd && taken < tokenShownCut; ++i, ++taken) {
        unsigned char byte = bytes[i];
        if (byte == 1 && i + 1 < length)
            byte = static_cast<unsigned char>(bytes[++i] - 2);
        if (byte == 0x0A) {
            shown[to++] = '\\';
            shown[to++] = 'n';
        } else if (byte < 0x20 || byte == 0x7F) {
            shown[to++] = '\\';
            shown[to++] = static_cast<char>('0' + (byte >> 6));
            shown[to++] = static_cast<char>('0' + ((byte >> 3) & 7));
            shown[to++] = static_cast<char>('0' + (byte & 7));
        } else {
            shown[to++] = static_cast<char>(byte);
        }
    }
    shown[to] = '\0';
}

// Reads a side again up to the token beginning at start, and shows it.
// False when a read failed.
bool showTokenAt(TokenSide& side, const TokenGrammar& grammar, std::int64_t start, char* shown)
{
    // Enough of the token for the bytes shown, each escaped at most.
    constexpr std::size_t wanted = tokenShownCut * 2 + 1;
    for (;;) {
        if (!fillCanonical(side, grammar))
            return false;
        std::int64_t windowEnd = side.produced + static_cast<std::int64_t>(side.at);
        if (windowEnd <= start) {
            dropCanonical(side, side.at);
            if (side.finished) {
                showToken(nullptr, 0, shown);
                return true;
            }
            continue;
        }
        std::size_t from = static_cast<std::size_t>(start - side.produced);
        if (side.at - from >= wanted || side.finished) {
            showToken(side.out + from, side.at - from, shown);
            return true;
        }
        dropCanonical(side, from);
    }
}

// The line the source's last token or text stands on.
unsigned lastLine(const TokenSide& source)
{
    unsigned line = source.line;
    if (source.endedWithLineEnd && line > 1)
        --line;
    return line;
}

Verdict reportDifference(Sides& sides, const TokenGrammar& grammar, std::int64_t tokenStart, VerifyReport& report)
{
    sides.source.watchOffset = tokenStart;
    if (!showTokenAt(sides.source, grammar, tokenStart, report.sourceToken))
        return Verdict::sourceUnreadable;
    if (!showTokenAt(sides.copy, grammar, tokenStart, report.copyToken))
        return Verdict::copyUnreadable;
    report.line = sides.source.watchSeen ? sides.source.watchLine : lastLine(sides.source);
    return Verdict::differs;
}

// What the first comparison, of the short forms, left to be told: the
// verdict, and the source's state and line where its stream ended.
struct FirstComparison {
    Verdict verdict;
    TokenState ending;
    unsigned openedLine;
};

FirstComparison endFirstComparison(Sides& sides, Verdict verdict)
{
    FirstComparison first{verdict, sides.source.state, sides.source.openedLine};
    endSides(sides);
    return first;
}

Verdict concludeVerification(const FirstComparison& first, const SourceOrigin& origin, int copy,
                             const TokenGrammar& grammar, VerifyReport& report)
{
    Sides sides{};
    Difference difference{false, 0};
    Verdict verdict = first.verdict;
    TokenState ending = first.ending;
    report.line = first.openedLine;
    if (verdict == Verdict::differs) {
        // The short form told that the tokens differ; the long form tells
        // in which token, and a third reading shows it.
        if (!startSides(sides, origin, copy, false))
            verdict = Verdict::sourceUnreadable;
        else
            verdict = compareStreams(sides, grammar, difference);
        endSides(sides);
    }
    if (verdict == Verdict::differs) {
        if (!startSides(sides, origin, copy, false))
            verdict = Verdict::sourceUnreadable;
        else
            verdict = reportDifference(sides, grammar, difference.tokenStart, report);
        endSides(sides);
    } else if (verdict == Verdict::verified) {
        switch (ending) {
        case TokenState::string:
        case TokenState::escape:
            verdict = Verdict::endsInString;
            break;
        case TokenState::blockComment:
        case TokenState::blockStar:
        case TokenState::inlineComment:
        case TokenState::inlineBar:
            verdict = Verdict::endsInComment;
            break;
        default:
            break;
        }
    }
    return report.verdict = verdict;
}

Verdict verifySource(const SourceOrigin& origin, int copy, const TokenGrammar& grammar, VerifyReport& report)
{
    report = VerifyReport{};
    Sides sides{};
    if (!startSides(sides, origin, copy, true)) {
        endSides(sides);
        return report.verdict = Verdict::sourceUnreadable;
    }
    Difference difference{false, 0};
    Verdict verdict = compareStreams(sides, grammar, difference);
    return concludeVerification(endFirstComparison(sides, verdict), origin, copy, grammar, report);
}

// A verification begun beside the pass: its first comparison runs on a
// thread of its own while the pass writes the copy, reading the copy up to
// the written mark.
struct BesideVerification {
    SourceOrigin origin;
    int copy;
    const TokenGrammar* grammar;
    Sides sides;
    Difference difference;
    Verdict verdict;
};
BesideVerification beside{};

HelperThread* verifier = nullptr;
bool verifierAskedFor = false;

bool compareBeside(void*)
{
    beside.verdict = compareStreams(beside.sides, *beside.grammar, beside.difference);
    return true;
}

} // namespace

Verdict verifyCopy(const char* sourcePath, int copy, const TokenGrammar& grammar, VerifyReport& report)
{
    return verifySource(SourceOrigin{sourcePath, noFile, 0, 0}, copy, grammar, report);
}

Verdict verifyCopyOfFile(int source, std::int64_t start, std::int64_t size, int copy, const TokenGrammar& grammar,
                         VerifyReport& report)
{
    return verifySource(SourceOrigin{nullptr, source, start, size}, copy, grammar, report);
}

bool beginVerifyingBeside(const char* sourcePath, int copy, const TokenGrammar& grammar)
{
    if (!verifierAskedFor) {
        verifierAskedFor = true;
        verifier = startHelperThread();
    }
    beside.origin = SourceOrigin{sourcePath, noFile, 0, 0};
    beside.copy = copy;
    beside.grammar = &grammar;
    beside.sides = Sides{};
    beside.difference = Difference{false, 0};
    // A source that can't be opened is left to the verification after the
    // pass, which tells so.
    if (verifier == nullptr || !startSides(beside.sides, beside.origin, copy, true) || !beside.sides.beside) {
        endSides(beside.sides);
        return false;
    }
    beside.sides.copy.growing = true;
    openWrittenMark();
    handTask(*verifier, compareBeside, nullptr);
    return true;
}

Verdict endVerifyingBeside(std::int64_t copyLength, VerifyReport& report)
{
    markComplete(copyLength);
    awaitTask(*verifier);
    bool sound = closeWrittenMark();
    FirstComparison first = endFirstComparison(beside.sides, beside.verdict);
    report = VerifyReport{};
    // A write that landed before the mark may have changed bytes read
    // already: the whole copy is read again.
    if (!sound)
        return verifySource(beside.origin, beside.copy, *beside.grammar, report);
    return concludeVerification(first, beside.origin, beside.copy, *beside.grammar, report);
}

void abandonVerifyingBeside()
{
    markAbandoned();
    awaitTask(*verifier);
    closeWrittenMark();
    endSides(beside.sides);
}
