#pragma once
// Finding and reading the plate in a plate image: the cascade finds plate
// candidates, the layout fitting locates their characters, candidates that
// show the same plate are grouped, and the best candidates of each group are
// read in one batch; the first text with the form of a plate number wins.
// Free functions; the models belong to the caller (one set per recogniser).
#include "analytics/licplate/PlateCandidate.h"
#include "analytics/licplate/PlateMarkupFitting.h"
#include "analytics/licplate/PlateModels.h"

#include <string>
#include <utility>
#include <vector>

namespace VexoStreamer
{
// The file name of the plate cascade in its folder.
extern const char* const PlateCascadeFileName;

// Loads dir + "/haarcascade_russian_plate_number.xml" (the file name alone
// when dir is empty) into the classifier; false when the file does not open
// or does not load.
bool loadPlateCascade(cv::CascadeClassifier& cascade, const std::string& dir);

// Reads the plate in a BGR image: text and rect (in image coordinates) are
// set on success and left unchanged otherwise.
bool recognizePlate(PlateModels& models, const cv::Mat& image, std::string& text, cv::Rect& rect);
// The reading step of recognizePlate: the first three members of every group
// are read in one batch; the first group with a member read exactly (text
// distance 0) gives its first such member's text and source rectangle.
bool readPlateGroups(PlateGraph& graph, const std::vector<std::vector<PlateCandidate>>& groups,
                     std::string& text, cv::Rect& rect);

// The cascade's plate rectangles, each enlarged by half around its centre
// and clipped to the image, in the classifier's order.
std::vector<cv::Rect> findPlateRects(cv::CascadeClassifier& cascade, const cv::Mat& image);
cv::Rect enlargePlateRect(const cv::Rect& rect, cv::Size imageSize);

std::vector<PlateCandidate> findPlateCandidates(cv::CascadeClassifier& cascade, const cv::Mat& image);
std::vector<std::pair<RectPlate, cv::Rect>> detectPlates(cv::CascadeClassifier& cascade,
                                                         const cv::Mat& searchImage);
bool locatePlateCharacters(const cv::Mat& crop, RectPlate& out);
PlateContours findCharacterContours(const cv::Mat& image);
std::vector<std::vector<PlateCandidate>> groupPlateCandidates(const std::vector<PlateCandidate>& candidates);
bool candidatesOverlap(const PlateCandidate& a, const PlateCandidate& b);
cv::Point mapToSourcePoint(const PlateCandidate& candidate, const cv::Point& p);
// The candidate's rectangle in source coordinates: the bounding rectangle of
// its four mapped corners.
cv::Rect mapToSourceRect(const PlateCandidate& candidate);
} // namespace VexoStreamer
