// The group tests with the error of the estimated item parameters in them: each group's
// covariance matrix of its means V_g + J_g Σ J_gᵀ, and the groups correlated through the common
// estimates (analysis/item_parameter_error.h). On the categories but the last, as the tests
// without the parameters' error.
#pragma once

#include <array>
#include <span>

#include "analysis/item_parameter_error.h"
#include "analysis/wald_tests.h"
#include "conditional/mean_deviation.h"

// The parameters' part of the covariance matrix of group g's means, J_g Σ J_gᵀ, by pairIndex.
std::array<double, pairArraySize> groupParameterCovariance(const ParameterErrorTerms& terms, int g);

// The parameters' part of the covariance matrix of the difference of groups g and h,
// (J_g - J_h) Σ (J_g - J_h)ᵀ, by pairIndex.
std::array<double, pairArraySize> differenceParameterCovariance(const ParameterErrorTerms& terms,
                                                                int g, int h);

// Returns `profile` with `parameters` (by pairIndex) added to its covariance matrix, and the
// standard error and z of category 1 from the sum.
MeanDeviationProfile withParameterCovariance(const MeanDeviationProfile& profile,
                                             std::span<const double> parameters, int ncat);

// The test of the difference of groups g and h (their mean profiles `a` and `b`, the persons'
// part of their covariance matrices in them), with the parameters' part of the difference.
WaldTest differenceTestWithParameters(const MeanDeviationProfile& a, const MeanDeviationProfile& b,
                                      const ParameterErrorTerms& terms, int g, int h, int ncat);

// The joint test that the mean profiles of all groups [1..G] (at least two; `groups` from entry
// 1, the persons' part of their covariance matrices in them) are equal: the Wald statistic of
// the differences of every group from the last, whose covariance matrix has the blocks
// δ_gh V_g + V_G + (J_g - J_G) Σ (J_h - J_G)ᵀ. Without the parameters' error it is the
// statistic of equalityTest.
WaldTest equalityTestWithParameters(std::span<const MeanDeviationProfile> groups,
                                    const ParameterErrorTerms& terms, int ncat);
