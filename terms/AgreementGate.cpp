/*
 * Keeps the agreement as one flag in the settings; a missing flag reads as false, so the terms
 * count as refused.
 */
#include "terms/AgreementGate.h"

#include "components/IniFileIo.h"

namespace kolvara {
namespace {

constexpr const char* kSection = "General";
constexpr const char* kKey = "Agree";

}  // namespace

bool HasAgreed(const TIniFileIo& settings) { return settings.ReadFlag(kSection, kKey, false); }

void RecordAgreement(TIniFileIo& settings) { settings.WriteFlag(kSection, kKey, true, false); }

}  // namespace kolvara
