/*
 * Reads and writes the telescope list and its measured-wavefront, misalignment, Zernike and
 * wavefront-file settings as JSON through Qt's JSON classes. EncodeTelescopes builds the whole
 * document from a TelescopeSet. DecodeTelescopes checks every value against its range and type,
 * builds into a local set, and fills the caller's set only when everything passes. Keys it does
 * not know become notes, at most 20 for a whole decoding. ReadTelescopeFile wraps decoding with
 * the file read and resolves relative names against the file's folder. WriteTelescopeFile makes
 * names relative, encodes, and decodes its own text before writing it, so it refuses whatever
 * reading would refuse.
 */
#include "imagefiles/telescopefile.h"

#include "engine/format.h"
#include "engine/safefile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>

namespace qm {

namespace {

// The "format" marker: written by EncodeTelescopes and required, byte for byte, by
// DecodeTelescopes.
constexpr const char* kFormat = "quillmere telescopes";
// Every refusal made by wrong() starts with this prefix; WriteTelescopeFile looks for it to strip
// it off again.
constexpr const char* kNotOurs = "Not a telescope file this program reads: ";

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives "Not a telescope file this program reads: WHY." as a failure.
Status wrong(const std::string& why)
{
    return Status::failure(kNotOurs + why + ".");
}

// A number the panel can hold, within [lo, hi].
Status number(const QJsonValue& v, const std::string& what, double lo, double hi, double& out)
{
    // Anything but a JSON number is refused, including a number written as a string such as "12".
    if (!v.isDouble())
        return wrong(what + " is not a number");
    const double d = v.toDouble();
    // Infinities and values beyond the float range are refused before the [lo, hi] test, so even
    // the widest range cannot admit them.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        return wrong(what + " is beyond the numbers a telescope holds");
    // For example, a Zernike wavelength of 50 against the range 100 .. 20000 is refused here, and
    // the message names both the value and the range.
    if (d < lo || d > hi)
        return wrong(what + " is " + FormatDouble(d) + ", outside " + FormatDouble(lo) + " .. " + FormatDouble(hi));
    // out is written only on success; on failure the caller's value is untouched.
    out = d;
    return Status::success();
}

// Reads an optional string: a missing or null key gives an empty string. A string longer than most
// bytes is refused, and so is one holding a byte below 0x20 or 0x7f. Bytes of 0x80 and above pass,
// so non-ASCII text is kept.
Status text(const QJsonObject& o, const char* key, const std::string& what, std::string& out, std::size_t most = 4096)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return Status::success();
    }
    if (!v.isString())
        return wrong(what + " is not text");
    const std::string s = v.toString().toStdString();
    // The length is counted in UTF-8 bytes, so a name of 100 two-byte characters already reaches a
    // limit of 200.
    if (s.size() > most)
        return wrong(what + " is too long");
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return wrong(what + " holds a control character");
    out = s;
    return Status::success();
}

// A missing key reads as false, not as the struct's default: a file with no "applyNull" gives
// applyNull false, although TelescopeSet starts it true.
Status flag(const QJsonObject& o, const char* key, const std::string& what, bool& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        out = false;
        return Status::success();
    }
    if (!v.isBool())
        return wrong(what + " is not true or false");
    out = v.toBool();
    return Status::success();
}

// Notes one line for each key of o that this program does not read.
void noteUnknownKeys(const QJsonObject& o, std::initializer_list<std::string_view> known, const std::string& where,
                     std::vector<std::string>* notes)
{
    // Without a notes list, nothing is collected.
    if (!notes)
        return;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string key = it.key().toStdString();
        // At most 20 notes are kept, so later unknown keys are dropped silently. decodeScope's own
        // loop shares the same cap on the same list.
        if (std::find(known.begin(), known.end(), key) != known.end() || notes->size() >= 20)
            continue;
        // Only the first 40 bytes of a key are quoted, so a hostile key cannot make a note
        // arbitrarily long.
        notes->push_back("unknown key '" + key.substr(0, 40) + "'" + where + " ignored");
    }
}

} // namespace

// An index outside 0 .. kParamCount-1 gives an empty keyword.
std::string_view ParamKeyword(int index)
{
    return index >= 0 && index < kParamCount ? kParamRanges[std::size_t(index)].keyword : "";
}

// Writes every parameter, including zeros, each as an object {"value": x} under its keyword. Every
// setting is written explicitly, so decoding the text gives back the same set.
std::string EncodeTelescopes(const TelescopeSet& set)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), QLatin1String(kFormat));
    // Always the current version: decoding text written here takes the version-2 paths, with no
    // Zernike turn and no "enabled" key.
    root.insert(QStringLiteral("version"), kTelescopeFileVersion);
    QJsonArray scopes;
    for (const TelescopeRecord& t : set.telescopes) {
        QJsonObject params;
        for (int i = 0; i < kParamCount; ++i) {
            QJsonObject p;
            p.insert(QStringLiteral("value"), t.params[std::size_t(i)].Value);
            params.insert(QLatin1String(kParamRanges[std::size_t(i)].keyword), p);
        }
        QJsonObject scope;
        scope.insert(QStringLiteral("name"), q(t.name));
        scope.insert(QStringLiteral("parameters"), params);
        scopes.append(scope);
    }
    root.insert(QStringLiteral("telescopes"), scopes);
    // Written as stored. Decoding requires 1 .. the number of telescopes, so WriteTelescopeFile
    // refuses a set whose selected telescope lies outside its list.
    root.insert(QStringLiteral("selected"), set.selected);
    QJsonObject mis;
    mis.insert(QStringLiteral("x"), set.xShift);
    mis.insert(QStringLiteral("y"), set.yShift);
    root.insert(QStringLiteral("misalignment"), mis);
    QJsonObject measured;
    measured.insert(QStringLiteral("opdFolder"), q(set.opdFolder));
    measured.insert(QStringLiteral("green"), q(set.greenOpd));
    measured.insert(QStringLiteral("blue"), q(set.blueOpd));
    measured.insert(QStringLiteral("red"), q(set.redOpd));
    measured.insert(QStringLiteral("useOpd"), set.useOpd);
    measured.insert(QStringLiteral("mirrorProfile"), q(set.mirrorProfile));
    measured.insert(QStringLiteral("useProfile"), set.useProfile);
    root.insert(QStringLiteral("measured"), measured);
    QJsonObject zernike;
    // The order's name is a string_view, not necessarily NUL-terminated, so its size is passed
    // explicitly.
    zernike.insert(QStringLiteral("order"), QLatin1String(ZernikeOrderName(set.zernike.order).data(),
                                                         qsizetype(ZernikeOrderName(set.zernike.order).size())));
    zernike.insert(QStringLiteral("wavelength"), set.zernike.wavelength);
    zernike.insert(QStringLiteral("use"), set.zernike.use);
    zernike.insert(QStringLiteral("replacesTerms"), set.zernike.replacesTerms);
    QJsonArray coefficients;
    for (double c : set.zernike.coefficients)
        coefficients.append(c);
    zernike.insert(QStringLiteral("coefficients"), coefficients);
    root.insert(QStringLiteral("zernike"), zernike);
    QJsonObject wft;
    wft.insert(QStringLiteral("file"), q(set.wftFile));
    wft.insert(QStringLiteral("conic"), set.conic);
    wft.insert(QStringLiteral("applyNull"), set.applyNull);
    wft.insert(QStringLiteral("use"), set.useWft);
    root.insert(QStringLiteral("wavefrontFile"), wft);
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

namespace {

// The Zernike set: its order, wavelength, switches and coefficients.
Status decodeZernike(const QJsonValue& v, ZernikeSet& out)
{
    // A missing Zernike set leaves out as it was; in DecodeTelescopes that is a fresh
    // TelescopeSet's default. The set is built locally and moved into out only at the end, so a
    // failure part way through changes nothing.
    if (v.isUndefined())
        return Status::success();
    if (!v.isObject())
        return wrong("the Zernike set is not described");
    const QJsonObject z = v.toObject();
    ZernikeSet set;
    if (const QJsonValue o = z.value(QStringLiteral("order")); !o.isUndefined()) {
        // A non-string order gives nullopt too, so it meets the same refusal as an unknown name.
        const auto order = o.isString() ? ZernikeOrderFromName(o.toString().toStdString()) : std::nullopt;
        if (!order)
            return wrong("the Zernike order is none of wyant, fringe, noll, ansi");
        set.order = *order;
    }
    if (const QJsonValue w = z.value(QStringLiteral("wavelength")); !w.isUndefined())
        if (Status st = number(w, "the Zernike wavelength", 100, 20000, set.wavelength); !st)
            return st;
    if (Status st = flag(z, "use", "use", set.use); !st)
        return st;
    if (Status st = flag(z, "replacesTerms", "replacesTerms", set.replacesTerms); !st)
        return st;
    // The coefficient limit depends on the order read above, or on the default order when "order"
    // is absent. A list longer than ZernikeTermCount for that order is refused whole.
    if (const QJsonValue c = z.value(QStringLiteral("coefficients")); !c.isUndefined()) {
        if (!c.isArray() || c.toArray().size() > ZernikeTermCount(set.order))
            return wrong("the Zernike coefficients are not a list of at most the order's terms");
        for (const QJsonValue& e : c.toArray()) {
            double value = 0.0;
            // Each coefficient is bounded only by ±kUnlimitedParam and the float range.
            if (Status st = number(e, "a Zernike coefficient", -kUnlimitedParam, kUnlimitedParam, value); !st)
                return st;
            set.coefficients.push_back(value);
        }
    }
    out = std::move(set);
    return Status::success();
}

} // namespace

namespace {

// Telescope n of the list: its name and parameters.
Status decodeScope(const QJsonValue& entry, int n, int fileVersion, std::vector<std::string>& found,
                   TelescopeRecord& t)
{
    // n counts from 1, as the caller numbers the telescopes.
    const std::string which = "telescope " + std::to_string(n);
    if (!entry.isObject())
        return wrong(which + " is not a telescope");
    const QJsonObject o = entry.toObject();
    // A name of at most 200 bytes. A missing name reads as empty and is refused just below.
    if (Status st = text(o, "name", which + "'s name", t.name, 200); !st)
        return st;
    if (t.name.empty())
        return wrong(which + " has no name");
    const QJsonValue params = o.value(QStringLiteral("parameters"));
    if (!params.isObject())
        return wrong(which + " (" + t.name + ") has no parameters");
    const QJsonObject p = params.toObject();
    // Unknown keys at the telescope level; unknown keys inside "parameters" are noted by the loop
    // below, with the same 20-note cap.
    noteUnknownKeys(o, {"name", "parameters"}, " in " + which, &found);
    {
        // The known keywords are collected from kParamRanges, so adding a parameter there makes it
        // known here.
        std::vector<std::string_view> keywords;
        for (const ParamRange& r : kParamRanges)
            keywords.push_back(r.keyword);
        for (auto it = p.begin(); it != p.end(); ++it)
            if (std::find(keywords.begin(), keywords.end(), it.key().toStdString()) == keywords.end() &&
                found.size() < 20)
                found.push_back("unknown key '" + it.key().toStdString().substr(0, 40) + "' in " + which +
                                "'s parameters ignored");
    }
    // A parameter the file does not give keeps a new telescope's value.
    for (int i = 0; i < kParamCount; ++i) {
        // Each parameter is checked against its own range in kParamRanges; a value outside it
        // refuses the whole file.
        const ParamRange& rule = kParamRanges[std::size_t(i)];
        const QJsonValue v = p.value(QLatin1String(rule.keyword));
        // An absent parameter is not an error.
        if (v.isUndefined())
            continue;
        const std::string what = t.name + "'s " + rule.keyword;
        if (!v.isObject())
            return wrong(what + " is not a value");
        double d = 0.0;
        // The parameter must be an object whose "value" is a number; a bare number such as
        // "aperture": 200 is refused.
        if (Status st = number(v.toObject().value(QStringLiteral("value")), what, rule.lo, rule.hi, d); !st)
            return st;
        // Every value that is not 0 takes part in the pictures: version 1's
        // "enabled" switch never had a say and is read past.
        SetParam(t.params, i, d);
        // Version-1 files may carry "enabled", so it is not noted as unknown there; in version 2
        // it is.
        if (fileVersion == 1)
            noteUnknownKeys(v.toObject(), {"value", "enabled"}, " in " + what, &found);
        else
            noteUnknownKeys(v.toObject(), {"value"}, " in " + what, &found);
    }
    return Status::success();
}

} // namespace

// Notes are gathered in found and given to the caller only on success. A refused text therefore
// leaves both out and notes untouched.
Status DecodeTelescopes(std::string_view bytes, TelescopeSet& out, std::vector<std::string>* notes)
{
    std::vector<std::string> found;
    // The size is checked before any parsing, so an oversized text costs no JSON work.
    if (bytes.size() > kMaxTelescopeFileBytes)
        return wrong("it is larger than " + std::to_string(kMaxTelescopeFileBytes) + " bytes");
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError)
        return wrong("the text is damaged at byte " + std::to_string(error.offset) + " (" +
                     error.errorString().toStdString() + ")");
    if (!doc.isObject())
        return wrong("it holds no telescope list");
    const QJsonObject root = doc.object();
    // A missing or non-string "format" converts to an empty string and so fails the comparison.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return wrong("it is not marked as Quillmere telescopes");
    const QJsonValue version = root.value(QStringLiteral("version"));
    // The version must be a whole number of at least 1: 1.5, 0 and "2" are all refused.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || version.toDouble() < 1)
        return wrong("its version is missing or not a whole number");
    // A newer version is refused without the kNotOurs prefix, so the message says the file is
    // newer rather than foreign.
    if (version.toDouble() > kTelescopeFileVersion)
        return Status::failure("This telescope file was written by a newer Quillmere (file version " +
                               FormatDouble(version.toDouble()) + "); this one reads version " +
                               std::to_string(kTelescopeFileVersion) + ".");
    const int fileVersion = int(version.toDouble());
    noteUnknownKeys(root, {"format", "version", "telescopes", "selected", "misalignment", "measured", "zernike",
                           "wavefrontFile"},
                    "", &found);
    TelescopeSet set;
    const QJsonValue list = root.value(QStringLiteral("telescopes"));
    // At least one telescope, and at most kMaxTelescopesInFile, checked before any entry is
    // decoded.
    if (!list.isArray() || list.toArray().isEmpty())
        return wrong("it lists no telescope");
    if (std::size_t(list.toArray().size()) > kMaxTelescopesInFile)
        return wrong("it lists more than " + std::to_string(kMaxTelescopesInFile) + " telescopes");
    int n = 0;
    for (const QJsonValue& entry : list.toArray()) {
        TelescopeRecord t;
        // ++n numbers the telescopes 1, 2, ... in messages and notes; the first bad entry ends
        // decoding.
        if (Status st = decodeScope(entry, ++n, fileVersion, found, t); !st)
            return st;
        set.telescopes.push_back(std::move(t));
    }
    // Defaults to the first telescope. The range is checked against the telescopes just decoded,
    // and int() drops any fraction.
    double selected = 1.0;
    if (const QJsonValue v = root.value(QStringLiteral("selected")); !v.isUndefined())
        if (Status st = number(v, "the selected telescope", 1, double(set.telescopes.size()), selected); !st)
            return st;
    set.selected = int(selected);
    if (const QJsonValue v = root.value(QStringLiteral("misalignment")); v.isObject()) {
        const QJsonObject m = v.toObject();
        noteUnknownKeys(m, {"x", "y"}, " in the misalignment", &found);
        // Each pair ties a key to the field it fills. A present shift must lie within -40 .. 40;
        // an absent one keeps 0.
        for (auto [key, into] : {std::pair{"x", &set.xShift}, std::pair{"y", &set.yShift}})
            if (const QJsonValue c = m.value(QLatin1String(key)); !c.isUndefined())
                if (Status st = number(c, std::string("the misalignment's ") + key, -40, 40, *into); !st)
                    return st;
    } else if (!v.isUndefined()) {
        return wrong("the misalignment is not a pair of shifts");
    }
    if (const QJsonValue v = root.value(QStringLiteral("measured")); v.isObject()) {
        const QJsonObject m = v.toObject();
        noteUnknownKeys(m, {"opdFolder", "green", "blue", "red", "useOpd", "mirrorProfile", "useProfile"},
                        " in the measured wavefronts", &found);
        // The five names are read with text()'s defaults: empty when missing, at most 4096 bytes.
        for (auto [key, into] : {std::pair{"opdFolder", &set.opdFolder}, std::pair{"green", &set.greenOpd},
                                 std::pair{"blue", &set.blueOpd}, std::pair{"red", &set.redOpd},
                                 std::pair{"mirrorProfile", &set.mirrorProfile}})
            if (Status st = text(m, key, std::string("the measured wavefronts' ") + key, *into); !st)
                return st;
        if (Status st = flag(m, "useOpd", "useOpd", set.useOpd); !st)
            return st;
        if (Status st = flag(m, "useProfile", "useProfile", set.useProfile); !st)
            return st;
    } else if (!v.isUndefined()) {
        return wrong("the measured wavefronts are not described");
    }
    // The "zernike" value is passed even when absent; decodeZernike then leaves the default set.
    if (Status st = decodeZernike(root.value(QStringLiteral("zernike")), set.zernike); !st)
        return st;
    // Unknown Zernike keys are noted only after the set decoded, so a refused set adds no notes.
    if (const QJsonValue z = root.value(QStringLiteral("zernike")); z.isObject())
        noteUnknownKeys(z.toObject(), {"order", "wavelength", "use", "replacesTerms", "coefficients"},
                        " in the Zernike set", &found);
    // Version 1 measured the Zernike angle from the map's top; the published
    // angle starts a quarter turn on, at its right.
    if (fileVersion == 1)
        set.zernike = TurnedZernikeSet(set.zernike, std::numbers::pi / 2);
    // Absent, the wavefront-file settings keep TelescopeSet's defaults, including conic -1 and
    // applyNull true. Present, each missing flag reads as false.
    if (const QJsonValue v = root.value(QStringLiteral("wavefrontFile")); v.isObject()) {
        const QJsonObject w = v.toObject();
        noteUnknownKeys(w, {"file", "conic", "applyNull", "use"}, " in the wavefront file", &found);
        if (Status st = text(w, "file", "the wavefront file's name", set.wftFile); !st)
            return st;
        if (const QJsonValue c = w.value(QStringLiteral("conic")); !c.isUndefined())
            if (Status st = number(c, "the wavefront file's conic", -1000, 1000, set.conic); !st)
                return st;
        if (Status st = flag(w, "applyNull", "applyNull", set.applyNull); !st)
            return st;
        if (Status st = flag(w, "use", "use", set.useWft); !st)
            return st;
    } else if (!v.isUndefined()) {
        return wrong("the wavefront file is not described");
    }
    // The caller's notes are replaced, not appended to.
    if (notes)
        *notes = std::move(found);
    out = std::move(set);
    return Status::success();
}

// Reads at most kMaxTelescopeFileBytes through ReadOutsideFile and decodes into a local set. The
// caller's set and notes change only when both the read and the decode succeed.
Status ReadTelescopeFile(const std::string& path, TelescopeSet& out, std::vector<std::string>* notes)
{
    std::string bytes;
    if (Status st = ReadOutsideFile(path, kMaxTelescopeFileBytes, "a telescope file", bytes); !st)
        return st;
    TelescopeSet set;
    std::vector<std::string> found;
    const Status st = DecodeTelescopes(bytes, set, &found);
    if (!st)
        return Status::failure(path + ": " + st.message);
    // Folders and files named relative to the telescope file are found beside it.
    const std::filesystem::path here = std::filesystem::path(path).parent_path();
    // For example, with the file at /data/scopes/a.quillscope, "maps/m.wft" becomes
    // /data/scopes/maps/m.wft, and "../opd" becomes /data/opd after lexically_normal. Empty names
    // stay empty.
    for (std::string* name : {&set.opdFolder, &set.mirrorProfile, &set.wftFile})
        if (!name->empty() && std::filesystem::path(*name).is_relative())
            *name = (here / *name).lexically_normal().string();
    // Each note becomes "PATH: unknown key ... ignored.", with the path prepended and a full stop
    // added.
    if (notes) {
        notes->clear();
        for (const std::string& n : found)
            notes->push_back(path + ": " + n + ".");
    }
    out = std::move(set);
    return Status::success();
}

// Names are made relative where they can be, the set is encoded, and the text is decoded again
// before anything touches the disk. Any value the reader would refuse, such as an empty list, a
// parameter out of range or a name with a control character, stops the write.
Status WriteTelescopeFile(const std::string& path, const TelescopeSet& set)
{
    // Files inside the telescope file's folder are named relative to it, so
    // that the folder can move as a whole.
    TelescopeSet relative = set;
    // absolute() makes the folder well defined even when path itself is relative.
    const std::filesystem::path here = std::filesystem::absolute(std::filesystem::path(path)).parent_path();
    for (std::string* name : {&relative.opdFolder, &relative.mirrorProfile, &relative.wftFile}) {
        // Empty names and names already relative are written as they are.
        if (name->empty() || std::filesystem::path(*name).is_relative())
            continue;
        // For example, with the folder /data/scopes, /data/scopes/opd becomes "opd". /data/other
        // would become "../other", so it stays absolute; an empty result also keeps the name
        // absolute.
        const std::filesystem::path inside = std::filesystem::path(*name).lexically_normal().lexically_relative(here);
        if (!inside.empty() && *inside.begin() != "..")
            *name = inside.string();
    }
    // Only what the reader takes back is written.
    const std::string text = EncodeTelescopes(relative);
    // check is discarded; only the decoder's verdict on the exact text about to be written
    // matters.
    TelescopeSet check;
    if (const Status st = DecodeTelescopes(text, check); !st) {
        std::string why = st.message;
        // Stripping the prefix and the trailing full stops turns "Not a telescope file this
        // program reads: it lists no telescope." into "PATH: not written: it lists no telescope."
        // without a doubled stop.
        if (why.rfind(kNotOurs, 0) == 0)
            why.erase(0, std::strlen(kNotOurs));
        while (!why.empty() && why.back() == '.')
            why.pop_back();
        return Status::failure(path + ": not written: " + why + ".");
    }
    // The single path and text pair goes to WriteFilesAtomically.
    return WriteFilesAtomically({{path, text}});
}

} // namespace qm
