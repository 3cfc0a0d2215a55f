// How the Transfers tab words sizes, rates, times and a transfer's state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "service/TransferDesk.h"
#include "tivo/NowPlaying.h"
#include "transfers/TransferQueue.h"

// "850 KB", "1.2 GB".
std::string SizeText(uint64_t bytes);
// "Queued", "42% · 3.1 MB/s · 2 min left", "Failed: it does not answer".
std::string TransferStateText(const TransferStatus& status);
// Of a recording: "Part 2 · Nov 14 · 30 min · 1.2 GB", with why it cannot be transferred.
std::string RecordingDetailText(const Recording& recording);
// The share of a transfer done, 0 to 1; 0 while its size is unknown.
double TransferShare(const TransferStatus& status);
// Whether a TiVo's MAK works, as its details say it: "The MAK works: 12 recordings listed
// at 20:15.", "The TiVo refused this MAK.".
std::string MakCheckText(const TivoSummary& tivo);
// "20:15", in local time.
std::string ClockText(std::time_t when);
