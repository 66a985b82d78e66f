#pragma once
#include "programming/TypeSet.h"

namespace isp {

/// The types whose device finishes an update by itself after a restart: their write step is
/// called "Writing to memory", their verification asks with "C", and a verified write sends
/// the run into a second pass that waits for the device to come back.
inline constexpr TypeSet kSelfFinishingTypes{
    {26},       {28, 30},   {34},       {37, 39},   {41},       {42},       {99},       {100},
    {102},      {105},      {116},      {119, 125}, {131},      {135, 138}, {140},      {144},
    {146, 148}, {150},      {152, 154}, {157, 160}, {162},      {163},      {165},      {169, 176},
    {178},      {189, 191}, {208},      {209},      {215, 220}, {223, 228}, {233, 248},
};

} // namespace isp
