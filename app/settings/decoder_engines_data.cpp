// The engine and component tables as data (see decoder_engines.h). Generated once from the
// engine list; edit by hand.
#include "settings/decoder_engines.h"

#include "l10n/app_localizations.h"

namespace {

using L = AppLocalizations;

}  // namespace

// Builds the table on the first call and hands out the same vector from then on. C++ runs the
// initialiser of a function-local static once, even if two threads arrive together, and runs it
// when first needed. Code that calls this during its own static initialisation in another source
// file therefore still finds a full table, which a variable at namespace scope could not promise.
// The result is a reference to const: callers neither free nor change it, and looping over it by
// reference copies no row.
const std::vector<DecoderEngine>& DecoderEngine::all() {
  // The long extension lists are adjacent literals, which the compiler joins with nothing in
  // between. A line that continues on the next must therefore end in a space: without it, okt and
  // dmf in the first row would fuse into oktdmf, one false extension in place of two. extensions()
  // splits at spaces alone, so mod_adsc4, fc-bsi and !pm! stay whole. It decodes as Latin-1, so
  // keep extensions to ASCII; names and licences are read as UTF-8 and may hold accents. Keep them
  // in lower case as well, because the set in totalFormatCount() would count MOD and mod as two.
  static const std::vector<DecoderEngine> engines = {
      {"libopenmpt",
       "BSD-3-Clause",
       "https://lib.openmpt.org/libopenmpt/",
       "The OpenMPT developers",
       "Modules de tracker (MOD/XM/S3M/IT/…)",
       "mod xm s3m it mptm mo3 stm nst m15 stk wow ult 669 mtm med far mdl ams dsm amf okt "
       "dmf ptm psm mt2 dbm digi imf j2b gdm umx",
       &L::engineDescOpenmpt},
      {"libxmp",
       "MIT",
       "https://xmp.sourceforge.net/",
       "The Extended Module Player developers",
       "Modules que libopenmpt ne sait pas lire (.musx, .liq, .fnk…)",
       "musx liq no fnk mgt stim emod mfp coco muse",
       &L::engineDescXmp},
      {"libvgm",
       "GPL-2.0",
       nullptr,
       "The libvgm developers",
       "VGM/S98/GYM/DRO — puces sonores, oscilloscope par canal",
       "vgm vgz s98 gym dro dr0",
       &L::engineDescVgm},
      {"Game Music Emu (libgme)",
       "LGPL-2.1",
       "https://github.com/libgme/game-music-emu",
       "The Game Music Emu developers",
       "NES/GB/SNES/PC-Engine/AY/HES/KSS/SAP + archives RSN",
       "nsf nsfe gbs spc hes kss sap ay rsn",
       &L::engineDescGme},
      {"NSFPlay (libnsfplay)",
       "réutilisation libre, sans licence formelle",
       nullptr,
       "The NSFPlay developers",
       "NES NSF/NSFe — voix par canal",
       "nsf nsfe",
       &L::engineDescNsfplay},
      {"gbsplay (libgbsplay)",
       "GPL-1.0+",
       nullptr,
       "The gbsplay developers",
       "Game Boy GBS",
       "gbs",
       &L::engineDescGbsplay},
      {"libsidplayfp",
       "GPL-2.0",
       "https://github.com/libsidplayfp/libsidplayfp",
       "The libsidplayfp developers",
       "SID Commodore 64 (moteur reSIDfp)",
       "sid psid rsid mus str dat prg p00",
       &L::engineDescSidplayfp},
      {"NEZplug++",
       "PDS (domaine public)",
       nullptr,
       "The NEZplug developers",
       "PC-Engine HES + Sega SGC (SN76489/YM2413)",
       "hes sgc",
       &L::engineDescNez},
      {"libkss",
       "ISC (kss-drivers non couverts)",
       nullptr,
       "The libkss developers",
       "Chiptunes MSX (KSS/MGS/BGM/MPK/MBM/OPX)",
       "kss mgs bgm opx mpk mbm mus",
       &L::engineDescKss},
      {"Furnace (DivEngine)",
       "GPL-2.0",
       nullptr,
       "The Furnace developers",
       "Chiptunes multi-puces .fur / FamiTracker .ftm",
       "fur ftm 0cc dnm eft",
       &L::engineDescFurnace},
      {"ZXTune",
       "GPL-3.0",
       nullptr,
       "The ZXTune developers",
       "ZX Spectrum / AY (.ay/.vtx/.pt3/.stc/…) + .chp",
       "ay ym vtx psg pt1 pt2 pt3 stc st1 stp asc sqt psc gtr chi dst sqd str dmm tfc tfd tfe "
       "ftc pdt chp vt2 cop etc saa mtc mct",
       &L::engineDescZxtune},
      {"UADE",
       "GPL-2.0 (+ songdb CC BY-NC-SA)",
       nullptr,
       "The UADE developers",
       "Formats des puces Amiga via émulation 68k (~320 extensions)",
       "4v arp ast ahx thx hvl amc abk aam alp aon aon4 aon8 adsc mod_adsc4 bss bd bds uds "
       "kris cin core cus cust custom cm rk rkb dz mkiio dl dl_deli dln dh dw dwold dlm2 dm2 "
       "dlm1 dm1 dsr db dsc dss dns ems emsv6 ex fc13 fc3 fc fc14 fc4 fred gray bfc bsi "
       "fc-bsi fp fw glue gm ea mg hd hipc soc emod qc ims dum is is20 jam jc jmf jcb jcbo "
       "jpn jpnd jp jt mon_old jo hip mcmd sog hip7 s7g hst kh powt pt lme mon mfp hn mtp2 "
       "thn mc mcr mco mk2 mkii avp mw max mcmd_org mmd0 mmd1 mmd2 mso md mmdc dmu mug dmu2 "
       "mug2 ma mm4 mm8 mms ntp two octamed okta one ps snk pvp pap psa mod_doc mod15 "
       "mod15_mst mod_ntk mod_ntk1 mod_ntk2 mod_ntkamp mod_flt4 mod_comp 40a 40b 41a 50a 60a "
       "61a ac1 ac1d aval chan cp cplx crb di eu fc-m fcm ft fuz fuzz gmc gv hmc hrt ice it1 "
       "kef kef7 krs ksm lax mexxmp mpro np np1 np2 noisepacker2 np3 noisepacker3 nr nru ntpk "
       "p10 p21 p30 p40a p40b p41a p4x p50a p5a p5x p60 p60a p61 p61a p6x pha pin pm pm0 pm01 "
       "pm1 pm10c pm18a pm2 pm20 pm4 pm40 pmz polk pp10 pp20 pp21 pp30 ppk pr1 pr2 prom pru "
       "pru1 pru2 prun prun1 prun2 pwr pyg pygm pygmy skt skyt snt st2 st26 st30 star stpk tp "
       "tp1 tp2 tp3 un2 unic unic2 wn xan xann zen puma rjp sng riff rh rho sa-p scumm s-c "
       "scn scr sid1 smn sid2 mok sa sonic sa_old smus snx tiny spl sc sct sfx sfx13 tw sm "
       "sm1 sm2 sm3 smpro bp sndmon bp3 sjs jd doda sas ss sb jpo jpold sun syn sdr osp st "
       "synmod tfmx7v tfhd7v mdat tfmxpro tfhdpro tfmx mdst thm tf tme sg dp trc tro tronic "
       "mod15_ust vss wb ml mod15_st-iv agi tpu qpa qts oss ymst lion bye !pm! aps ash dm hot "
       "hrt! ism jb js kim mod3 mosh mth npp oldw pat pn prt rj sdata sdc sfx20 sj smod snt! "
       "tcb tits tmk tron ufo han mx mxp mxtx dux spm amad strc",
       &L::engineDescUade},
      {"HivelyTracker",
       "aucune licence explicite",
       nullptr,
       "The HivelyTracker developers",
       "AHX / Hively Tracker (.ahx/.hvl/.thx)",
       "ahx hvl thx",
       &L::engineDescHively},
      {"ASAP",
       "GPL-2.0",
       nullptr,
       "The ASAP developers",
       "POKEY Atari 8 bits (.sap/.rmt/.cmc/.tmc/…)",
       "sap cmc cm3 cmr cms dmc dlt mpt mpd rmt tmc tm8 tm2",
       &L::engineDescAsap},
      {"AdPlug + libbinio",
       "LGPL-2.1",
       "https://adplug.github.io/",
       "The AdPlug developers",
       "AdLib OPL2/OPL3 (.d00/.hsc/.cmf/.a2m/.rol/…)",
       "a2m a2t adl adlib agd amd as3m bam bmf cff cmf d00 dfm dm0 dmo dtm got ha2 hsc hsp "
       "hsq jbm laa lds mad mdi mdy mkf mkj msc mtk mtr pis plx rac rad rix rol sa2 sat sci "
       "sdb sop sqx wlf xad xms xsm",
       &L::engineDescAdplug},
      {"FluidLite + TinyMidiLoader",
       "LGPL-2.1 (FluidLite) / MIT (tml.h)",
       nullptr,
       "The FluidLite and TinyMidiLoader developers",
       "MIDI standard + SoundFont (.mid/.midi/.kar/.rmi)",
       "mid midi kar rmi",
       &L::engineDescMidi},
      {"munt mt32emu",
       "LGPL-2.1",
       nullptr,
       "The Munt developers",
       "Émulation Roland MT-32 / CM-32L pour le MIDI (.mid/.midi/.kar/.rmi)",
       "mid midi kar rmi",
       &L::engineDescMt32},
      {"Highly Experimental",
       "aucune licence explicite (Neill Corlett)",
       nullptr,
       "The Highly Experimental developers",
       "PlayStation PSF/PSF2",
       "psf minipsf psf2 minipsf2",
       &L::engineDescHighlyExp},
      {"libgsf (VBA)",
       "GPL-2.0 (VBA) ; playgsf sans licence explicite",
       nullptr,
       "The VisualBoyAdvance and playgsf developers",
       "Game Boy Advance .gsf/.minigsf",
       "gsf minigsf gsflib",
       &L::engineDescGsf},
      {"vio2sf (Cog / melonDS)",
       "GPL-3.0",
       nullptr,
       "The vio2sf, Cog and melonDS developers",
       "Nintendo DS .2sf/.mini2sf",
       "2sf mini2sf 2sflib",
       &L::engineDescVio2sf},
      {"SSEQPlayer (Naram Qashat)",
       "aucune licence explicite",
       nullptr,
       "The SSEQPlayer developers",
       "Nintendo DS .ncsf/.minincsf — synthé SDAT/SSEQ (16 voix)",
       "ncsf minincsf ncsflib",
       &L::engineDescNcsf},
      {"snsf9x (snes9x/loveemu)",
       "non commercial / usage personnel (snes9x)",
       nullptr,
       "The snes9x and snsf9x developers",
       "Super Nintendo .snsf/.minisnsf — SPC700/S-DSP (8 voix)",
       "snsf minisnsf snsflib",
       nullptr},
      {"v2redux (synthé V2 de farbrausch)",
       "CC0-1.0 (portage) / domaine public (V2)",
       nullptr,
       "The V2 synthesizer's authors and the v2redux developers",
       "Synthé V2M (.v2m/.v2mz)",
       "v2m v2mz",
       &L::engineDescV2m},
      {"AtariAudio (Arnaud Carré)",
       "aucune licence explicite ; Musashi MIT",
       nullptr,
       "The AtariAudio and Musashi developers",
       "Atari ST .sndh — vraie émulation 68000 + YM2149 + DAC STE",
       "sndh",
       &L::engineDescSndh},
      {"PSG play",
       "GPL-2.0",
       nullptr,
       "The PSG play developers",
       "Atari ST .sndh — machine complète, mixeur LMC1992",
       "sndh",
       nullptr},
      {"libLazyusf (Mupen64plus)",
       "GPL-2.0",
       nullptr,
       "The Lazyusf and Mupen64plus developers",
       "Nintendo 64 .usf — émulation R4300 + audio RSP",
       "usf miniusf",
       &L::engineDescLazyusf},
      {"beetle-wswan (Mednafen)",
       "GPL-2.0+ ; Blip_Buffer LGPL-2.1+",
       nullptr,
       "The Mednafen developers",
       "WonderSwan .wsr — émulation NEC V30MZ",
       "wsr",
       &L::engineDescWonderswan},
      {"HighlyQuixotic",
       "aucune licence explicite (Neill Corlett)",
       nullptr,
       "The HighlyQuixotic developers",
       "Capcom QSound .qsf — Z80 + puce QSound",
       "qsf miniqsf qsflib",
       &L::engineDescQsf},
      {"highlytheoritical",
       "aucune licence explicite ; m68k Musashi non commercial",
       nullptr,
       "The highlytheoritical and Musashi developers",
       "Saturn .ssf / Dreamcast .dsf — 68000/ARM7 + SCSP",
       "ssf minissf ssflib dsf minidsf dsflib",
       &L::engineDescHighlyTheoritical},
      {"libpt3 (ayumi)",
       "ayumi MIT ; libpt3 sans licence explicite",
       nullptr,
       "The ayumi and libpt3 developers",
       "ZX Spectrum .pt3 — vrai synthé AY-3-8910/YM2149",
       "pt3",
       &L::engineDescPt3},
      {"Organya",
       "WTFPL",
       nullptr,
       "The Organya player developers",
       "Musique de Cave Story (.org) — le moteur Organya du jeu lui-même",
       "org",
       &L::engineDescOrganya},
      {"PxTone Collage",
       "MIT (Studio Pixel)",
       nullptr,
       "The PxTone Collage developers",
       "PxTone Collage .ptcop/.pttune — le tracker de l’auteur du jeu",
       "ptcop pttune",
       &L::engineDescPxtone},
      {"PMD",
       "GPL-2.0",
       nullptr,
       "The PMD developers",
       "Professional Music Driver PC-98 — FM OPNA + SSG + échantillons PPZ8",
       "m m2 mz",
       &L::engineDescPmd},
      {"mdxplay",
       "GPL-2.0+",
       nullptr,
       "The mdxplay developers",
       "Sharp X68000 — .mdx (+ échantillons .pdx), FM YM2151",
       "mdx",
       &L::engineDescMdx},
      {"FMP (98fmplayer)",
       "BSD-2-Clause (98fmplayer)",
       nullptr,
       "The 98fmplayer developers",
       "Pilote FMP PC-98 — OPNA + PPZ8 (.opi/.ovi/.ozi)",
       "opi ovi ozi",
       &L::engineDescFmp},
      {"eupmini",
       "GPL-2.0 (+ mame / Nuked-OPN2)",
       nullptr,
       "The eupmini developers",
       "FM Towns EUPHONY — FM YM2612 + PCM (.eup)",
       "eup",
       &L::engineDescEup},
      {"sc68",
       "GPL-3.0",
       nullptr,
       "The sc68 developers",
       "Atari ST (YM2149/STE) + Amiga (Paula) — vrai 68000 via emu68",
       "sc68",
       &L::engineDescSc68},
      {"SunVox",
       "SunVox (usage libre + attribution)",
       nullptr,
       "The SunVox developers",
       "Synthé modulaire + tracker (.sunvox) — Alexander Zolotov",
       "sunvox",
       nullptr},
      {"TIATracker",
       "Apache-2.0 (routine de replay) + GPL-2.0 (TIA Stella)",
       nullptr,
       "The TIATracker and Stella developers",
       "Atari VCS 2600 (TIA, 2 voies) — .ttt",
       "ttt",
       nullptr},
      {"Monkey's Audio (MACLib)",
       "propriétaire (source dispo)",
       nullptr,
       "The Monkey's Audio developers",
       ".ape sans perte",
       "ape",
       &L::engineDescMac},
      {"vgmstream",
       "ISC + licences des dépendances",
       nullptr,
       "The vgmstream developers",
       "Formats audio de jeux en streaming (700+, dont .rrds)",
       "2dx 2dx9 3do 3ds 9tav a3c aa3 aac aaf aax abc abk ac3 acb acm acx ad adc adm adm2 adp "
       "adpcm adpcmx ads adw adx afc afs2 agsc ahv ahx ai aif aifc aiff aix akb al al2 amb "
       "ams amx an2 ao ap apc apm as4 asbin asd asf asr ast at3 at9 atsl atsl3 atsl4 atslx "
       "atx aud audio audio_data audiopkg aus awa awb awc awd awx b1s baa baf baka bank bao "
       "bar bcstm bcv bcwav bdm bfstm bfwav bg00 bgm bgw bigrp bik bika binka bk2 bkh bkr blk "
       "bms bnk bnm bns bnsf bo2 brstm brstmspm brwav brwsd bsnd btsnd bvg bwav bx cads caf "
       "cat cbd2 cbx cd cfn chd chk ckb ckd cks cnk cpk cps crd csa csb csmp cvs cwav cxb cxk "
       "cxs d2 da dax dbm dcs dct ddsp de2 dec dic diva dmsg drm ds2 dsb dsf dsp dspw dtk dty "
       "dvi dyx e4x eam eas eda emff enm eno ens esf exa ezw fag fda filp fish flac flx fsb "
       "fsv fwav fwse g1l gbts gca gcm gcub gcw ged genh gin gmd gms grn gsf gsp gtd gwb gwm "
       "h4m hab hbd hca hd hd2 hd3 hdt his hps hsf hvqm hwas hwb hwd hwx hx2 hx3 hxc hxd hxg "
       "hxx iab iadp iap idmsf idsp idvi idwav idxma ifs ikm ild ilf ilv ima imc imf imx int "
       "is14 isb isd ish isws itl ivag ivaud ivb ivs ixa joe jstm k2sb ka1a kat kces kcey km9 "
       "kma kmx kno kns koe kovs kraw ktac ktsl2asbin ktss kvs kwa l00 laac lac3 ladpcm laif "
       "laifc laiff lasf lbin ldat ldt lep lflac lin lm0 lm1 lm2 lm3 lm4 lm5 lm6 lm7 lmp2 "
       "lmp3 lmp4 lmpc logg lopus lp lpcm lpk lps lrmh lse lsf lstm lwav lwd lwma m4a m4v mab "
       "mad mc3 mca mcadpcm mcg mds mdsp med mhk mi4 mib mic mio mjh mogg mon mov move mp2 "
       "mp3 mp4 mpc mpds mpdsp mpf mps ms msa msb msd mse msf msh mss msv msvp msx mta mta2 "
       "mtaf mtt mul mups mus musc musx mvb mwa mwv mxst myspd n64 naac ndp nds nfx nlsd no "
       "nop nps npsf nsa nsopus nub nub2 nus3audio nus3bank nusnub nwa nwav nxa nxms nxopus "
       "nxse oga ogg ogg_ ogl ogs ogv oma omu oor opu opus opusnx opusx oto ovb owp p04 p08 "
       "p16 p1d p2a p2bt p3d paf past patch3audio pcm pdt phd pk pona ps3 psb psf psh psn pth "
       "pwb qwv rac rad rak ras rda res rkv rof rpgmvo rrds rsd rsf rsm rsnd rsoundast "
       "rsoundsnd rsp rstm rvw rvws rwar rwav rws rwsd rwx rxx s14 s3s s3v sab sad saf sag "
       "sam sap sb0 sb1 sb2 sb3 sb4 sb5 sb6 sb7 sbin sbk sbr sbv sc scd sch sd9 sdd sdf sdl "
       "sdp sdt sdx se se3 seb sed seg sem sf0 sfa sfl sfs sfx sgb sgd sgt shaa shsa sig skx "
       "slb sli sm0 sm1 sm2 sm3 sm4 sm5 sm6 sm7 smh smk smp smv sn0 snb snd snds sng sngw snr "
       "sns snu snz sod son sounds spc sph spk spm sps spsd spsis14 spsis22 spt spw srcd sre "
       "srsa ss2 ssd ssf ssm ssp sspr sss ster sth stm str stream strm sts sts_cp3 stv stx "
       "svag svg svs swag swar swav swd switch switch_audio sx sxd sxd2 sxd3 szd szd1 szd3 "
       "tad tgq tgv thp tmx tra trk trs tsdse3 tsdse4 tun txth txtp u0 ue4opus ueba ueopus "
       "ulw um3 usm utk uv v0 v1 va3 vab vag vai vam vas vb vbk vbx vca vcb vdm vds vgi vgm "
       "vgmstream vgs vgv vh vid vig vis vm4 vms vmu voi vp6 vpk vs vsf vsv vxn waa wac wad "
       "waf wam was wav wavc wave wavebatch wavm wavx wax way wb wb2 wbd wbk wd wem wic wiive "
       "wip wlv wmw wp2 wpd wsd wsi wst wua wv2 wv6 wvd wve wvp wvs wvx wxh wxv x360audio xa "
       "xa2 xa30 xag xai xau xav xb xbw xen xhd xma xma2 xmd xms xmu xmv xnb xopus xps xse "
       "xsew xsf xsh xss xst xvag xwav xwb xwc xwm xwma xws xwv ydsp ymf zic zsd zsm zss zwv",
       &L::engineDescVgmstream},
      {"miniaudio",
       "MIT-0 / domaine public",
       nullptr,
       "The miniaudio developers",
       "PCM/MP3/FLAC/OGG — décodeur de secours",
       "mp3 ogg flac wav opus m4a aiff aif",
       &L::engineDescMiniaudio},
  };
  // Rows may repeat an extension: nsf and nsfe stand under both libgme and NSFPlay, and sndh under
  // both AtariAudio and PSG play. totalFormatCount() collects them in a set, so the PSG play row,
  // with sndh alone, leaves the total unchanged. That total is computed once and kept, which is
  // right only while this vector stays the same for the whole run; rows added later would leave a
  // stale number. Row order matters too, as engineCreditEntries() appends one entry per row
  // without sorting.
  return engines;
}

// Follows the same build-on-first-use pattern as the engine table, with a vector of its own. These
// rows take no part in the format total, since they have no extension list, and their credit
// entries keep an empty description, because neither creditOf() nor componentCreditEntries() fills
// one. Something that plays formats and should be counted therefore belongs in the engine table.
// The texts are string literals, which live as long as the program, so even a copied row keeps
// valid pointers.
const std::vector<BundledComponent>& BundledComponent::all() {
  // The third value is nullptr where no project address is given. url() passes it to
  // QString::fromUtf8, which turns a null pointer into a null string, so the ANGLE row yields an
  // empty address and the projectM row a real one; code that opens the address has to test for
  // empty first. Name and licence reach the credits as stored, with no translation step, so
  // "domaine public" reads the same in every language. Two rows may share an address: ProWizard
  // carries the one of the libxmp engine.
  static const std::vector<BundledComponent> components = {
      {"MSX tracker replayer (FST2.BIN + mus2kss)", "Replayer ©, tous droits réservés",
       nullptr, "The MSX tracker's authors"},
      {"ProWizard (libxmp)", "MIT",
       "https://xmp.sourceforge.net/", "The ProWizard and libxmp developers"},
      {"ScummVM (table MT-32 → General MIDI)", "GPL-2.0-or-later",
       nullptr, "The ScummVM developers"},
      {"webUADE (patches audio.device)", "GPL-2.0",
       nullptr, "The webUADE developers"},
      {"projectM", "LGPL-2.1",
       "https://github.com/projectM-visualizer/projectm", "The projectM developers"},
      {"Milkwave (motifs de transition)", "BSD-3-Clause",
       nullptr, "The Milkwave developers"},
      {"FFmpeg (ffmpeg-kit)", "LGPL-3.0",
       "https://ffmpeg.org/", "The FFmpeg developers"},
      {"ANGLE", "BSD-3-Clause",
       nullptr, "The ANGLE developers"},
      {"Audio visualizer (Shadertoy)", "CC BY 3.0",
       nullptr, "The shader's author"},
      {"libarchive", "BSD-2-Clause",
       "https://www.libarchive.org/", "The libarchive developers"},
      {"liblzma (XZ Utils)", "0BSD",
       "https://tukaani.org/xz/", "The XZ Utils developers"},
      {"UnRAR", "licence UnRAR (décompression uniquement)",
       nullptr, "The UnRAR authors"},
      {"libogg", "BSD-3-Clause",
       "https://xiph.org/ogg/", "The Xiph.Org Foundation"},
      {"libvorbis", "BSD-3-Clause",
       "https://xiph.org/vorbis/", "The Xiph.Org Foundation"},
      {"libpsflib", "aucune licence explicite",
       nullptr, "The psflib developers"},
      {"stb_truetype (rastérisation)", "domaine public / MIT",
       nullptr, "The stb developers"},
      {"JetBrains Mono (police par défaut)", "SIL OFL 1.1",
       nullptr, "The JetBrains Mono designers"},
      {"unscii-16 (police bitmap)", "domaine public / CC0",
       nullptr, "The unscii designers"},
      {"ft2-clone (police FastTracker 2)", "BSD-3-Clause",
       nullptr, "The ft2-clone developers"},
      {"libchpconv (CHIPNSFX)", "GPL-3.0",
       nullptr, "The CHIPNSFX developers"},
  };
  // componentCreditEntries() copies these rows first, in this order, so moving a row here moves
  // its credit entry. Nothing on that path sorts or removes duplicates: a component named both
  // here and in alsoInThisBuild() would be credited twice, so look through the other tables before
  // adding one.
  return components;
}

// Returns rows of the same type as all(), and componentCreditEntries() converts both with the same
// creditOf(). What differs is the position: this table is read second, so FluidSynth, its first
// row, follows directly after libchpconv, the last row of all(). The two vectors are independent
// statics; reading one does not build the other, and neither relies on the other having been
// built.
const std::vector<BundledComponent>& BundledComponent::alsoInThisBuild() {
  // These nine rows all have an address, so url() gives a non-empty string for each. A new library
  // needs only a new row: the loop in componentCreditEntries() runs over whatever the vector
  // holds, and no count or index has to be kept in step. Characters outside ASCII work in a name
  // or licence as long as the compiler stores literals as UTF-8, which is what fromUtf8 expects.
  static const std::vector<BundledComponent> libraries = {
      {"FluidSynth", "LGPL-2.1-or-later", "https://www.fluidsynth.org/", "The FluidSynth developers"},
      {"SDL", "Zlib", "https://www.libsdl.org/", "The SDL developers"},
      {"Qt", "LGPL-3.0", "https://www.qt.io/", "The Qt Company and the Qt contributors"},
      {"QCoro", "MIT", "https://github.com/qcoro/qcoro", "The QCoro developers"},
      {"QtKeychain", "BSD-3-Clause", "https://github.com/frankosterfeld/qtkeychain",
       "The QtKeychain developers"},
      {"SQLite", "domaine public", "https://www.sqlite.org/", "The SQLite developers"},
      {"ICU", "Unicode-DFS-2016", "https://icu.unicode.org/", "The Unicode Consortium and the ICU developers"},
      {"zlib", "Zlib", "https://zlib.net/", "Jean-loup Gailly and Mark Adler"},
      {"simdjson", "Apache-2.0", "https://simdjson.org/", "The simdjson developers"},
  };
  // Returning a reference works because the static vector outlives the call; without the static
  // keyword the caller would be left with a dangling one. Since the vector is const, several
  // threads can read it at the same time once it is built, with no lock of their own.
  return libraries;
}
