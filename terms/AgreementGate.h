#pragma once

namespace kolvara {

class TIniFileIo;

// The agreement to the terms of use, kept in the settings file: given once the
// flag reads as true (any integer other than 0), not given while it is
// missing, "0" or no integer.
bool HasAgreed(const TIniFileIo& settings);

// Records the agreement as "1". With the settings written after every change
// (the program's setting), the file is written at once; a failure to write it
// leaves the agreement in memory only and passes the error on.
void RecordAgreement(TIniFileIo& settings);

}  // namespace kolvara
