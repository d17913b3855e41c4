#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "image_ops.h"

namespace vexlo::ocr {
namespace {

TEST(Resample, ShrinkingAveragesEverySourcePixel) {
  // Columns 0, 0, 0, 255 repeated: a filter that only looks at the two
  // nearest pixels (plain bilinear) would miss the bright ones entirely.
  cv::Mat stripes(8, 64, CV_8UC3);
  for (int x = 0; x < 64; ++x) stripes.col(x).setTo(cv::Scalar::all(x % 4 == 3 ? 255 : 0));
  const cv::Mat small = resample(stripes, 16, 8, ResampleFilter::Triangle);
  ASSERT_EQ(small.cols, 16);
  // Away from the edges every output pixel sees the same mix: about a quarter.
  for (int x = 2; x < 14; ++x) {
    const int v = small.at<cv::Vec3b>(4, x)[0];
    EXPECT_NEAR(v, 64, 2) << "column " << x;
  }
}

TEST(Resample, SameSizeIsUnchangedAndConstantsStayConstant) {
  cv::Mat image(10, 12, CV_8UC3);
  cv::randu(image, 0, 255);
  const cv::Mat same = resample(image, 12, 10, ResampleFilter::Triangle);
  EXPECT_EQ(cv::norm(image, same, cv::NORM_INF), 0);

  cv::Mat grey(30, 40, CV_8UC4, cv::Scalar(90, 90, 90, 255));
  for (auto filter : {ResampleFilter::Triangle, ResampleFilter::Lanczos3}) {
    for (auto [w, h] : {std::pair{60, 45}, std::pair{13, 7}, std::pair{40, 1}}) {
      const cv::Mat out = resample(grey, w, h, filter);
      ASSERT_EQ(out.type(), CV_8UC4);
      cv::Mat difference;
      cv::absdiff(out, cv::Scalar(90, 90, 90, 255), difference);
      EXPECT_EQ(cv::norm(difference, cv::NORM_INF), 0) << w << "x" << h;
    }
  }
}

TEST(Resample, EnlargingInterpolatesBetweenNeighbours) {
  cv::Mat two(1, 2, CV_8UC1);
  two.at<std::uint8_t>(0, 0) = 0;
  two.at<std::uint8_t>(0, 1) = 200;
  const cv::Mat four = resample(two, 4, 1, ResampleFilter::Triangle);
  // Output centres at 0.25, 0.75, 1.25, 1.75 source pixels.
  EXPECT_EQ(four.at<std::uint8_t>(0, 0), 0);
  EXPECT_EQ(four.at<std::uint8_t>(0, 1), 50);
  EXPECT_EQ(four.at<std::uint8_t>(0, 2), 150);
  EXPECT_EQ(four.at<std::uint8_t>(0, 3), 200);
}

TEST(Resample, LanczosKeepsAnEdgeSharperThanTheTriangle) {
  cv::Mat edge(1, 8, CV_8UC1, cv::Scalar(0));
  edge.colRange(4, 8).setTo(cv::Scalar(255));
  const cv::Mat tri = resample(edge, 16, 1, ResampleFilter::Triangle);
  const cv::Mat lan = resample(edge, 16, 1, ResampleFilter::Lanczos3);
  // Just before the edge the Lanczos lobe undershoots (clamped to 0) where the
  // triangle already rises.
  EXPECT_GT(tri.at<std::uint8_t>(0, 7), lan.at<std::uint8_t>(0, 7));
  EXPECT_EQ(lan.at<std::uint8_t>(0, 15), 255);
}

}  // namespace
}  // namespace vexlo::ocr
