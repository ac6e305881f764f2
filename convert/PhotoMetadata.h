#pragma once

#include <string>
#include <string_view>

#include "convert/PictureFormat.h"

// What a photo's own file records about how it is to be shown: which way up
// (the EXIF orientation) and in which colours (an embedded ICC profile).
// Image viewers and browsers follow both; so does the program.
namespace kolvara {

// EXIF orientation: how the stored rows and columns are to be turned.
// 1 is as stored; 2 mirrored left to right; 3 turned half round; 4 mirrored
// top to bottom; 5 mirrored along the main diagonal; 6 turned a quarter
// clockwise; 7 mirrored along the other diagonal; 8 turned a quarter
// anticlockwise.
inline constexpr int kOrientationAsStored = 1;

// No embedded profile larger than this is taken (real ones stay below 1 MiB).
inline constexpr size_t kMaxIccProfileBytes = size_t{8} << 20;

struct PhotoMetadata {
    int orientation = kOrientationAsStored;  // 1 to 8
    std::string iccProfile;                  // empty when the file embeds none
};

// Reads the orientation and the ICC profile from a picture file's bytes:
// JPEG (APP1 Exif, APP2 ICC_PROFILE in its numbered pieces), PNG (eXIf, iCCP),
// WebP (the EXIF and ICCP chunks) and TIFF (the first image's Orientation and
// ICC profile tags). Anything missing, broken or cut short is left at its
// default; other formats give the defaults.
PhotoMetadata ReadPhotoMetadata(PictureFormat format, std::string_view bytes);

// The orientation in a block of EXIF data laid out as a TIFF file (either
// byte order), as JPEG, PNG and WebP embed it, with or without the
// "Exif\0\0" mark in front; 1 when it records none or an unknown value.
int ExifOrientation(std::string_view exif);

}  // namespace kolvara
