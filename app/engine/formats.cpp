/*
 * Holds the lists of file extensions and answers questions about paths from them. Every list is
 * kept twice, in its written order for iteration and sorted for lookup, and both copies are built
 * at compile time. The unions are merged from the family tables, so an extension is typed into its
 * family and reaches the unions from there. A path question first cuts out and lowers the relevant
 * piece of the path, then asks a set for an exact match.
 */
#include "engine/formats.h"

#include <algorithm>
#include <array>

namespace {

// The same N members in two orders. An ExtensionSet merely points into these arrays, so a table
// must have static storage and outlive the set made from it.
template <std::size_t N>
struct ExtTable {
  std::array<std::string_view, N> ordered{};
  std::array<std::string_view, N> sorted{};
};

// Fills both arrays with the members as written and then sorts one of them, which lets a list be
// typed in any order and still be searched by halving.
template <std::size_t N>
constexpr ExtTable<N> makeTable(const std::array<std::string_view, N>& members) {
  ExtTable<N> table{members, members};
  std::sort(table.sorted.begin(), table.sorted.end());
  return table;
}

using Part = std::span<const std::string_view>;

// Counts the different extensions over several lists. An item counts when no equal item stands
// before it, in an earlier list or earlier in its own: for {"ay", "ym"} and {"sap", "ay"} the
// result is 3. It exists apart from makeUnion because the size of the union's array must be known
// before the union can be built.
template <std::size_t M>
constexpr std::size_t distinctCount(const std::array<Part, M>& parts) {
  std::size_t count = 0;
  for (std::size_t p = 0; p < M; ++p) {
    for (std::size_t i = 0; i < parts[p].size(); ++i) {
      bool seen = false;
      for (std::size_t q = 0; q <= p && !seen; ++q) {
        // In the item's own list the search stops just before the item. Going further would let it
        // find itself, and nothing would be counted.
        const std::size_t end = q == p ? i : parts[q].size();
        for (std::size_t j = 0; j < end && !seen; ++j) seen = parts[q][j] == parts[p][i];
      }
      if (!seen) ++count;
    }
  }
  return count;
}

// Insertion-ordered union: each member once, at the place of its first set.
template <std::size_t N, std::size_t M>
constexpr ExtTable<N> makeUnion(const std::array<Part, M>& parts) {
  // N must be exactly the number of distinct members, as distinctCount gives it. A smaller N would
  // write past the array, which a compile-time evaluation rejects; a larger one would leave empty
  // strings at the end, and these would count as members.
  std::array<std::string_view, N> members{};
  std::size_t n = 0;
  for (const Part& part : parts) {
    for (std::string_view ext : part) {
      if (std::find(members.begin(), members.begin() + n, ext) == members.begin() + n)
        members[n++] = ext;
    }
  }
  return makeTable(members);
}

}  // namespace

// Makes one table private to this source file and one set that points into it. The set is const,
// so it has external linkage only because the header declares it extern first: a new set needs its
// line there as well. constinit makes the build fail if a set would need initialising at run time,
// when other static initialisers might already be reading it.
#define QUAVEN_EXT_SET(name, ...)                                                         \
  namespace {                                                                             \
  constexpr auto name##Table = makeTable(std::to_array<std::string_view>({__VA_ARGS__})); \
  }                                                                                       \
  constinit const ExtensionSet name{name##Table.ordered, name##Table.sorted};

QUAVEN_EXT_SET(kOpenMptExts, "mod", "xm", "s3m", "it", "mptm", "mo3", "stm", "nst", "m15", "stk",
               "wow", "ult", "669", "mtm", "med", "far", "mdl", "ams", "dsm", "amf", "okt", "dmf",
               "ptm", "psm", "mt2", "dbm", "digi", "imf", "j2b", "gdm", "umx")
QUAVEN_EXT_SET(kXmpExts, "musx", "liq", "no", "fnk", "mgt", "stim", "emod", "mfp", "coco", "muse")
QUAVEN_EXT_SET(kFurnaceExts, "fur", "ftm", "0cc", "dnm", "eft")
QUAVEN_EXT_SET(kZxTuneExts, "ay", "ym", "vtx", "psg", "pt1", "pt2", "pt3", "stc", "st1", "stp",
               "asc", "sqt", "psc", "gtr", "chi", "dst", "sqd", "str", "dmm", "tfc", "tfd", "tfe",
               "ftc", "pdt", "chp", "vt2", "cop", "etc", "saa", "mtc", "mct")
QUAVEN_EXT_SET(
    kUadeExts, "4v", "arp", "ast", "ahx", "thx", "hvl", "amc", "abk", "aam", "alp", "aon", "aon4",
    "aon8", "adsc", "mod_adsc4", "bss", "bd", "bds", "uds", "kris", "cin", "core", "cus", "cust",
    "custom", "cm", "rk", "rkb", "dz", "mkiio", "dl", "dl_deli", "dln", "dh", "dw", "dwold", "dlm2",
    "dm2", "dlm1", "dm1", "dsr", "db", "dsc", "dss", "dns", "ems", "emsv6", "ex", "fc13", "fc3",
    "fc", "fc14", "fc4", "fred", "gray", "bfc", "bsi", "fc-bsi", "fp", "fw", "glue", "gm", "ea",
    "mg", "hd", "hipc", "soc", "emod", "qc", "ims", "dum", "is", "is20", "jam", "jc", "jmf", "jcb",
    "jcbo", "jpn", "jpnd", "jp", "jt", "mon_old", "jo", "hip", "mcmd", "sog", "hip7", "s7g", "hst",
    "kh", "powt", "pt", "lme", "mon", "mfp", "hn", "mtp2", "thn", "mc", "mcr", "mco", "mk2", "mkii",
    "avp", "mw", "max", "mcmd_org", "mmd0", "mmd1", "mmd2", "mso", "md", "mmdc", "dmu", "mug",
    "dmu2", "mug2", "ma", "mm4", "mm8", "mms", "ntp", "two", "octamed", "okta", "one", "ps", "snk",
    "pvp", "pap", "psa", "mod_doc", "mod15", "mod15_mst", "mod_ntk", "mod_ntk1", "mod_ntk2",
    "mod_ntkamp", "mod_flt4", "mod_comp", "40a", "40b", "41a", "50a", "60a", "61a", "ac1", "ac1d",
    "aval", "chan", "cp", "cplx", "crb", "di", "eu", "fc-m", "fcm", "ft", "fuz", "fuzz", "gmc",
    "gv", "hmc", "hrt", "ice", "it1", "kef", "kef7", "krs", "ksm", "lax", "mexxmp", "mpro", "np",
    "np1", "np2", "noisepacker2", "np3", "noisepacker3", "nr", "nru", "ntpk", "p10", "p21", "p30",
    "p40a", "p40b", "p41a", "p4x", "p50a", "p5a", "p5x", "p60", "p60a", "p61", "p61a", "p6x", "pha",
    "pin", "pm", "pm0", "pm01", "pm1", "pm10c", "pm18a", "pm2", "pm20", "pm4", "pm40", "pmz",
    "polk", "pp10", "pp20", "pp21", "pp30", "ppk", "pr1", "pr2", "prom", "pru", "pru1", "pru2",
    "prun", "prun1", "prun2", "pwr", "pyg", "pygm", "pygmy", "skt", "skyt", "snt", "st2", "st26",
    "st30", "star", "stpk", "tp", "tp1", "tp2", "tp3", "un2", "unic", "unic2", "wn", "xan", "xann",
    "zen", "puma", "rjp", "sng", "riff", "rh", "rho", "sa-p", "scumm", "s-c", "scn", "scr", "sid1",
    "smn", "sid2", "mok", "sa", "sonic", "sa_old", "smus", "snx", "tiny", "spl", "sc", "sct", "sfx",
    "sfx13", "tw", "sm", "sm1", "sm2", "sm3", "smpro", "bp", "sndmon", "bp3", "sjs", "jd", "doda",
    "sas", "ss", "sb", "jpo", "jpold", "sun", "syn", "sdr", "osp", "st", "synmod", "tfmx7v",
    "tfhd7v", "mdat", "tfmxpro", "tfhdpro", "tfmx", "mdst", "thm", "tf", "tme", "sg", "dp", "trc",
    "tro", "tronic", "mod15_ust", "vss", "wb", "ml", "mod15_st-iv", "agi", "tpu", "qpa", "qts",
    "oss", "ymst", "lion", "bye", "!pm!", "aps", "ash", "dm", "hot", "hrt!", "ism", "jb", "js",
    "kim", "mod3", "mosh", "mth", "npp", "oldw", "pat", "pn", "prt", "rj", "sdata", "sdc", "sfx20",
    "sj", "smod", "snt!", "tcb", "tits", "tmk", "tron", "ufo", "han", "mx", "mxp", "mxtx", "dux",
    "spm", "amad", "strc")
QUAVEN_EXT_SET(kVgmExts, "vgm", "vgz", "s98", "gym", "dro", "dr0")
QUAVEN_EXT_SET(kSidExts, "sid", "psid", "rsid", "mus", "str", "dat", "prg", "p00")
QUAVEN_EXT_SET(kGmeExts, "nsf", "nsfe", "gbs", "spc", "hes", "kss", "sap", "ay", "rsn")
QUAVEN_EXT_SET(kKssExts, "kss", "mgs", "bgm", "opx", "mpk", "mbm", "mus")
QUAVEN_EXT_SET(kPsfExts, "psf", "minipsf", "psf2", "minipsf2")
QUAVEN_EXT_SET(kGsfExts, "gsf", "minigsf", "gsflib")
QUAVEN_EXT_SET(k2sfExts, "2sf", "mini2sf", "2sflib")
QUAVEN_EXT_SET(kNcsfExts, "ncsf", "minincsf", "ncsflib")
QUAVEN_EXT_SET(kSnsfExts, "snsf", "minisnsf", "snsflib")
QUAVEN_EXT_SET(kApeExts, "ape")
QUAVEN_EXT_SET(kV2mExts, "v2m", "v2mz")
QUAVEN_EXT_SET(kMidiExts, "mid", "midi", "kar", "rmi")
QUAVEN_EXT_SET(kAsapExts, "sap", "cmc", "cm3", "cmr", "cms", "dmc", "dlt", "mpt", "mpd", "rmt",
               "tmc", "tm8", "tm2")
QUAVEN_EXT_SET(kAdplugExts, "a2m", "a2t", "adl", "adlib", "agd", "amd", "as3m", "bam", "bmf", "cff",
               "cmf", "d00", "dfm", "dm0", "dmo", "dtm", "got", "ha2", "hsc", "hsp", "hsq", "jbm",
               "laa", "lds", "mad", "mdi", "mdy", "mkf", "mkj", "msc", "mtk", "mtr", "pis", "plx",
               "rac", "rad", "rix", "rol", "sa2", "sat", "sci", "sdb", "sop", "sqx", "wlf", "xad",
               "xms", "xsm")
QUAVEN_EXT_SET(kHivelySndhExts, "ahx", "hvl", "thx", "sndh")
QUAVEN_EXT_SET(kUsfExts, "usf", "miniusf")
QUAVEN_EXT_SET(kWsrExts, "wsr")
QUAVEN_EXT_SET(kQsfExts, "qsf", "miniqsf", "qsflib")
QUAVEN_EXT_SET(kSsfDsfExts, "ssf", "minissf", "ssflib", "dsf", "minidsf", "dsflib")
QUAVEN_EXT_SET(kPt3Exts, "pt3")
QUAVEN_EXT_SET(kOrganyaExts, "org")
QUAVEN_EXT_SET(kPxToneExts, "ptcop", "pttune")
QUAVEN_EXT_SET(kPmdExts, "m", "m2", "mz")
QUAVEN_EXT_SET(kMdxExts, "mdx")
QUAVEN_EXT_SET(kFmpExts, "opi", "ovi", "ozi")
QUAVEN_EXT_SET(kEupExts, "eup")
QUAVEN_EXT_SET(kSc68Exts, "sc68")
QUAVEN_EXT_SET(kSunVoxExts, "sunvox")
QUAVEN_EXT_SET(kTiaTrackerExts, "ttt")
QUAVEN_EXT_SET(kMiniaudioExts, "mp3", "ogg", "flac", "wav", "opus", "m4a", "aiff", "aif")

QUAVEN_EXT_SET(kCompanionDirNames, "instruments")

#undef QUAVEN_EXT_SET

namespace {

// The tables are used here and not the ExtensionSet objects, because those are not constexpr and
// cannot be read while compiling. The order settles where a shared extension stands in the union:
// "ay" belongs to two families and takes its place from kZxTuneExts, and kHivelySndhExts adds just
// "sndh", since its other three are already in kUadeExts.
constexpr std::array<Part, 35> kAllFamilies{
    kOpenMptExtsTable.ordered,    kXmpExtsTable.ordered,        kFurnaceExtsTable.ordered,
    kZxTuneExtsTable.ordered,     kUadeExtsTable.ordered,       kVgmExtsTable.ordered,
    kSidExtsTable.ordered,        kGmeExtsTable.ordered,        kKssExtsTable.ordered,
    kPsfExtsTable.ordered,        kGsfExtsTable.ordered,        k2sfExtsTable.ordered,
    kNcsfExtsTable.ordered,       kSnsfExtsTable.ordered,       kApeExtsTable.ordered,
    kV2mExtsTable.ordered,        kMidiExtsTable.ordered,       kAsapExtsTable.ordered,
    kAdplugExtsTable.ordered,     kHivelySndhExtsTable.ordered, kUsfExtsTable.ordered,
    kWsrExtsTable.ordered,        kQsfExtsTable.ordered,        kSsfDsfExtsTable.ordered,
    kPt3ExtsTable.ordered,        kOrganyaExtsTable.ordered,    kPxToneExtsTable.ordered,
    kPmdExtsTable.ordered,        kMdxExtsTable.ordered,        kFmpExtsTable.ordered,
    kEupExtsTable.ordered,        kSc68ExtsTable.ordered,       kSunVoxExtsTable.ordered,
    kTiaTrackerExtsTable.ordered, kMiniaudioExtsTable.ordered,
};
constexpr std::array<Part, 5> kPatternFamilies{kOpenMptExtsTable.ordered, kXmpExtsTable.ordered,
                                               kFurnaceExtsTable.ordered, kSunVoxExtsTable.ordered,
                                               kTiaTrackerExtsTable.ordered};
constexpr std::array<Part, 2> kStreamFamilies{kMiniaudioExtsTable.ordered, kApeExtsTable.ordered};

// The count is taken first, as a template argument, and the union is then built into an array of
// that size from the same parts. Both uses must name the same list of families.
constexpr auto kAllTable = makeUnion<distinctCount(kAllFamilies)>(kAllFamilies);
constexpr auto kPatternTable = makeUnion<distinctCount(kPatternFamilies)>(kPatternFamilies);
constexpr auto kStreamTable = makeUnion<distinctCount(kStreamFamilies)>(kStreamFamilies);

// Pins the sizes of the unions, so that a family edited by accident breaks the build. The stream
// union, for example, is the 8 extensions of kMiniaudioExts plus "ape". A deliberate addition must
// change the number too, unless an earlier family already has the extension and the union stays as
// it was.
static_assert(kAllTable.ordered.size() == 583 && kPatternTable.ordered.size() == 48 &&
              kStreamTable.ordered.size() == 9);

}  // namespace

constinit const ExtensionSet kAllDecoderExts{kAllTable.ordered, kAllTable.sorted};
constinit const ExtensionSet kPatternExts{kPatternTable.ordered, kPatternTable.sorted};
constinit const ExtensionSet kStreamAudioExts{kStreamTable.ordered, kStreamTable.sorted};

// Searches the sorted copy; the written order would mislead a binary search. The comparison is by
// bytes, so "MOD" does not match "mod".
bool ExtensionSet::contains(std::string_view ext) const {
  return std::binary_search(sorted_.begin(), sorted_.end(), ext);
}

bool ExtensionSet::contains(QStringView ext) const {
  // Members are short ASCII; anything else cannot match.
  char buf[32];
  // Keeps the copy inside buf. The members are far shorter than 32 characters, so a longer text
  // could not have matched anyway.
  if (ext.isEmpty() || std::size_t(ext.size()) > sizeof buf) return false;
  for (qsizetype i = 0; i < ext.size(); ++i) {
    const char16_t c = ext[i].unicode();
    // Refused before the cast to char, which would drop the high byte and could turn a foreign
    // letter into a matching ASCII one.
    if (c == 0 || c > 0x7f) return false;
    buf[i] = char(c);
  }
  return contains(std::string_view(buf, std::size_t(ext.size())));
}

// Follows the written order, not the sorted one, so a list shown or joined from it keeps the
// families together.
QStringList ExtensionSet::toStringList() const {
  QStringList out;
  out.reserve(qsizetype(size()));
  for (std::string_view ext : ordered_)
    out.append(QString::fromLatin1(ext.data(), qsizetype(ext.size())));
  return out;
}

// The later of the two separators, since a path may mix them. Both searches give -1 when they find
// nothing, so a bare name yields -1 and the caller's "+ 1" starts at its first character.
static qsizetype lastSeparator(QStringView path) {
  return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

// The folders are cut off first so that their dots do not count: "a.b/tune" has no extension.
// "Tune.tar.GZ" gives "gz", ".mod" gives "mod", and "tune." gives an empty text just as a name
// without a dot does.
QString fileExtension(QStringView fileNameOrPath) {
  const QStringView name = fileNameOrPath.mid(lastSeparator(fileNameOrPath) + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return {};
  return name.mid(dot + 1).toString().toLower();
}

// A name without an extension gives an empty text, which contains refuses, so the answer is then
// false for any set.
bool hasExtensionIn(const ExtensionSet& set, QStringView fileNameOrPath) {
  return set.contains(fileExtension(fileNameOrPath));
}

// Walks the path once and tests a piece each time a separator closes it. In "Instruments/kick.smp"
// the separator at index 11 closes "Instruments", which matches once lowered. "music/instruments"
// is false, because no separator follows the last piece. A leading or doubled separator closes an
// empty piece, which matches nothing.
bool isInCompanionDir(QStringView path) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (path[i] != u'/' && path[i] != u'\\') continue;
    // Every piece before a separator is a folder; the last piece is the file.
    if (kCompanionDirNames.contains(path.mid(start, i - start).toString().toLower())) return true;
    start = i + 1;
  }
  return false;
}
