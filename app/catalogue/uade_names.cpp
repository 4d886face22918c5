/*
 * Answers whether a piece of text is one of a fixed list of lower-case names. The question runs in
 * one pass: the token is measured, copied as lower-case ASCII into a small stack buffer, and
 * looked up by binary search in a table that is built at compile time. Nothing is allocated and no
 * state changes between calls. The lookup depends on two properties of the table that an edit can
 * upset, its byte order and the length of its longest name.
 */
#include "catalogue/uade_names.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The UADE name table with "smpl" and "mod", sorted for binary search.
constexpr std::array<std::string_view, 366> kUadePrefixes = {
    "!pm!",       "40a",       "40b",         "41a",          "4v",           "50a",
    "60a",        "61a",       "aam",         "abk",          "ac1",          "ac1d",
    "adsc",       "agi",       "ahx",         "alp",          "amad",         "amc",
    "aon",        "aon4",      "aon8",        "aps",          "arp",          "ash",
    "ast",        "aval",      "avp",         "bd",           "bds",          "bfc",
    "bp",         "bp3",       "bsi",         "bss",          "bye",          "chan",
    "cin",        "cm",        "core",        "cp",           "cplx",         "crb",
    "cus",        "cust",      "custom",      "db",           "dh",           "di",
    "dl",         "dl_deli",   "dlm1",        "dlm2",         "dln",          "dm",
    "dm1",        "dm2",       "dmu",         "dmu2",         "dns",          "doda",
    "dp",         "dsc",       "dsr",         "dss",          "dum",          "dux",
    "dw",         "dwold",     "dz",          "ea",           "emod",         "ems",
    "emsv6",      "eu",        "ex",          "fc",           "fc-bsi",       "fc-m",
    "fc13",       "fc14",      "fc3",         "fc4",          "fcm",          "fp",
    "fred",       "ft",        "fuz",         "fuzz",         "fw",           "glue",
    "gm",         "gmc",       "gray",        "gv",           "han",          "hd",
    "hip",        "hip7",      "hipc",        "hmc",          "hn",           "hot",
    "hrt",        "hrt!",      "hst",         "hvl",          "ice",          "ims",
    "is",         "is20",      "ism",         "it1",          "jam",          "jb",
    "jc",         "jcb",       "jcbo",        "jd",           "jmf",          "jo",
    "jp",         "jpn",       "jpnd",        "jpo",          "jpold",        "js",
    "jt",         "kef",       "kef7",        "kh",           "kim",          "kris",
    "krs",        "ksm",       "lax",         "lion",         "lme",          "ma",
    "max",        "mc",        "mcmd",        "mcmd_org",     "mco",          "mcr",
    "md",         "mdat",      "mdst",        "mexxmp",       "mfp",          "mg",
    "mk2",        "mkii",      "mkiio",       "ml",           "mm4",          "mm8",
    "mmd0",       "mmd1",      "mmd2",        "mmdc",         "mms",          "mod",
    "mod15",      "mod15_mst", "mod15_st-iv", "mod15_ust",    "mod3",         "mod_adsc4",
    "mod_comp",   "mod_doc",   "mod_flt4",    "mod_ntk",      "mod_ntk1",     "mod_ntk2",
    "mod_ntkamp", "mok",       "mon",         "mon_old",      "mosh",         "mpro",
    "mso",        "mth",       "mtp2",        "mug",          "mug2",         "mw",
    "mx",         "mxp",       "mxtx",        "noisepacker2", "noisepacker3", "np",
    "np1",        "np2",       "np3",         "npp",          "nr",           "nru",
    "ntp",        "ntpk",      "octamed",     "okta",         "oldw",         "one",
    "osp",        "oss",       "p10",         "p21",          "p30",          "p40a",
    "p40b",       "p41a",      "p4x",         "p50a",         "p5a",          "p5x",
    "p60",        "p60a",      "p61",         "p61a",         "p6x",          "pap",
    "pat",        "pha",       "pin",         "pm",           "pm0",          "pm01",
    "pm1",        "pm10c",     "pm18a",       "pm2",          "pm20",         "pm4",
    "pm40",       "pmz",       "pn",          "polk",         "powt",         "pp10",
    "pp20",       "pp21",      "pp30",        "ppk",          "pr1",          "pr2",
    "prom",       "prt",       "pru",         "pru1",         "pru2",         "prun",
    "prun1",      "prun2",     "ps",          "psa",          "pt",           "puma",
    "pvp",        "pwr",       "pyg",         "pygm",         "pygmy",        "qc",
    "qpa",        "qts",       "rh",          "rho",          "riff",         "rj",
    "rjp",        "rk",        "rkb",         "s-c",          "s7g",          "sa",
    "sa-p",       "sa_old",    "sas",         "sb",           "sc",           "scn",
    "scr",        "sct",       "scumm",       "sdata",        "sdc",          "sdr",
    "sfx",        "sfx13",     "sfx20",       "sg",           "sid1",         "sid2",
    "sj",         "sjs",       "skt",         "skyt",         "sm",           "sm1",
    "sm2",        "sm3",       "smn",         "smod",         "smpl",         "smpro",
    "smus",       "sndmon",    "sng",         "snk",          "snt",          "snt!",
    "snx",        "soc",       "sog",         "sonic",        "spl",          "spm",
    "ss",         "st",        "st2",         "st26",         "st30",         "star",
    "stpk",       "strc",      "sun",         "syn",          "synmod",       "tcb",
    "tf",         "tfhd7v",    "tfhdpro",     "tfmx",         "tfmx7v",       "tfmxpro",
    "thm",        "thn",       "thx",         "tiny",         "tits",         "tme",
    "tmk",        "tp",        "tp1",         "tp2",          "tp3",          "tpu",
    "trc",        "tro",       "tron",        "tronic",       "tw",           "two",
    "uds",        "ufo",       "un2",         "unic",         "unic2",        "vss",
    "wb",         "wn",        "xan",         "xann",         "ymst",         "zen",
};
// Binary search gives wrong answers on an unsorted table, so a misplaced name stops the build
// here. The order is by byte value: "-" comes before the digits and "_" after them but before the
// letters, hence "fc-bsi" before "fc13", and "mod15", "mod3", "mod_adsc4" in that order. The array
// size must be changed together with the list: with too few names the unused places at the end are
// empty strings, which sort before "zen" and fail this check too.
static_assert(std::is_sorted(kUadePrefixes.begin(), kUadePrefixes.end()));

// The length of "noisepacker2" and "noisepacker3", the longest names in the table. It sizes the
// buffer and bounds the token below, and nothing ties it to the table: a name of 13 characters
// would compile but could not be found until this is raised.
constexpr std::size_t kLongest = 12;

}  // namespace

// Compares the whole token, not its beginning: "MDAT" becomes "mdat" and is found, while "mdat2"
// is not. The caller cuts the token out of the file name first, because a dot inside it matches no
// entry.
bool isUadePrefixToken(QStringView token) {
  // This test must stay ahead of the copy: it is what keeps the loop from writing past the end of
  // buf.
  if (token.isEmpty() || token.size() > qsizetype(kLongest)) return false;
  char buf[kLongest];
  for (qsizetype i = 0; i < token.size(); ++i) {
    const char16_t c = token[i].unicode();
    // The test has to come before the narrowing to char, which keeps the low byte alone: U+016D
    // would turn into 0x6D, the letter "m", and a foreign word could pass for a format name.
    if (c >= 0x80) return false;  // every name is ASCII
    // Lowers A to Z by adding 32, so "M" (77) becomes "m" (109). Digits and signs such as "!", "-"
    // and "_" go through unchanged, as the table holds them.
    buf[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  // The view is given its length because buf has no terminating NUL; a 12-character token fills it
  // to the last byte.
  return std::binary_search(kUadePrefixes.begin(), kUadePrefixes.end(),
                            std::string_view(buf, std::size_t(token.size())));
}
