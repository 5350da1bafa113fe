// The p-values of the group tests: the chi-square distribution's upper tail, and Holm's
// adjustment of a family of p-values for the number of tests in it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Returns P(X >= x) for X chi-square distributed with df (at least 1) degrees of freedom:
// 1 for x <= 0, 0 for an infinite x, NaN for a NaN x. Values far out in the tail that are below
// the smallest double come out as 0.
double chiSquareSurvival(double x, int df);

// Returns Holm's step-down adjustment of `p`, entry for entry: with the m p-values that are
// numbers sorted from the smallest, the i-th (from 1) becomes the largest of (m - j + 1) times
// the j-th over j = 1..i, at most 1. Equal p-values keep their order of entry. A NaN stays NaN
// and does not count in m.
std::vector<double> holmAdjusted(std::span<const double> p);

// Returns the Benjamini-Hochberg adjustment of `p` (the q-values), entry for entry: with the m
// p-values that are numbers sorted from the smallest, the i-th (from 1) becomes the smallest of
// m / j times the j-th over j = i..m, at most 1. A NaN stays NaN and does not count in m.
std::vector<double> benjaminiHochbergAdjusted(std::span<const double> p);

// How the p-values of a family of tests are adjusted for their number (--adjust): Holm's
// step-down adjustment, which bounds the probability of any false rejection, or the
// Benjamini-Hochberg q-values, which bound the expected share of false rejections.
enum class PAdjustment { holm, benjaminiHochberg };

// The method's name on the command line: "holm" or "bh".
std::string_view pAdjustmentName(PAdjustment method);

// Returns the method of that name; nothing for any other text.
std::optional<PAdjustment> parsePAdjustment(std::string_view name);

// The names of every method, for messages: "holm or bh".
const char* pAdjustmentNames();

// Returns `p` adjusted by `method` (holmAdjusted or benjaminiHochbergAdjusted).
std::vector<double> adjustedPValues(std::span<const double> p, PAdjustment method);
