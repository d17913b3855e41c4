// The preview graph's per-pixel formulas with their fixed parts worked out
// once: each formula of the kinds the export's plan writes (a card's
// rounded-corner mask, the glass ring's field with its stored variables, a
// webcam's corners, a keyed opacity, a crop window that moves) drawn by the
// real FFmpeg as written and as folded, over frames whose time changes:
// the same bytes; and the parts that are not fixed kept as they are.
#include <gtest/gtest.h>

#include <string>

#include "compositor_fixture.h"
#include "graph_expressions.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::fixed_value;
using vexlo::nle::export_render::fold_fixed_parts;
using vexlo::nle::export_render::fold_graph_formulas;

namespace {

// The MD5 of three 160×90 frames of FFmpeg's test picture drawn through the
// formula.
std::string drawn(const std::string& formula) {
  return capture_output("ffmpeg -v error -f lavfi -i 'testsrc2=s=160x90:d=0.1:r=30' "
                        "-vf \"format=gray,geq=lum='" + formula + "'\" -frames:v 3 -f md5 - 2>&1");
}

struct Formula {
  const char* name;
  const char* text;
  // A card's sizes: most of the formula is fixed.
  bool sizes;
};

// Written as the plan writes them: sizes and radii as the arithmetic that
// makes them.
const Formula kFormulas[] = {
    {"rounded mask",
     "lum(X,Y)*(clip((1-(pow(max(0,abs(X-W/2)-((ceil(320.000000000*((((clip(abs(1.000000000),0.01,32)*0.410416667))"
     "*0.840000000))/2-0.0001)*2)/2-(min(9.850000,min((ceil(320.000000000*0.344750000/2-0.0001)*2),(ceil(180.000000000"
     "*0.345333333/2-0.0001)*2))/2))))/(min(9.850000,min((ceil(320.000000000*0.344750000/2-0.0001)*2),(ceil(180.000000000"
     "*0.345333333/2-0.0001)*2))/2)),4.5)+pow(max(0,abs(Y-H/2)-((ceil(180.000000000*0.345333333/2-0.0001)*2)/2-(min("
     "9.850000,min((ceil(320.000000000*0.344750000/2-0.0001)*2),(ceil(180.000000000*0.345333333/2-0.0001)*2))/2))))/(min("
     "9.850000,min((ceil(320.000000000*0.344750000/2-0.0001)*2),(ceil(180.000000000*0.345333333/2-0.0001)*2))/2)),4.5)))"
     "*(min(9.850000,min((ceil(320.000000000*0.344750000/2-0.0001)*2),(ceil(180.000000000*0.345333333/2-0.0001)*2))/2))"
     "/4.5+0.5,0,1))",
     true},
    {"ring field",
     "117.300*(st(0,(ceil(320.000000000*((((clip(abs(1.000000000),0.01,32)*0.410416667))*0.840000000))/2-0.0001)*2));"
     "st(1,(ceil(180.000000000*((((clip(abs(1.000000000),0.01,32)*0.411111111))*0.840000000))/2-0.0001)*2));st(2,min("
     "9.850000,min(ld(0),ld(1))/2)+6.566667);st(3,ld(0)/2+6.566667);st(4,ld(1)/2+6.566667);st(5,pow(max(0,abs(X+0.5-W/2)"
     "-(ld(3)-ld(2)))/ld(2),4.5)+pow(max(0,abs(Y+0.5-H/2)-(ld(4)-ld(2)))/ld(2),4.5));clip((1-ld(5))*ld(2)/4.5+0.5,0,1))",
     true},
    {"webcam corners",
     "255*(clip((1-(pow(max(0,abs(X-W/2)-((88)/2-(min(41.041667,min((88),(66))/2))))/(min(41.041667,min((88),(66))/2)),"
     "4.5)+pow(max(0,abs(Y-H/2)-((66)/2-(min(41.041667,min((88),(66))/2))))/(min(41.041667,min((88),(66))/2)),4.5)))*"
     "(min(41.041667,min((88),(66))/2))/4.5+0.5,0,1))",
     true},
    {"keyed opacity",
     "lum(X,Y)*clip(if(lt(T,0.000000000),1.000000000,if(lt(T,0.066666667),(1.000000000+(0.250000000-1.000000000)*(clip("
     "(T-0.000000000)/(0.066666667-0.000000000),0,1))),0.250000000)),0,1)",
     false},
    {"moving crop",
     "lum(X,Y)*gte(X,(clip(0.1*(1-T*3)+(0.2-0.1)/2,0,0.95))*W)*lt(X,(1-(clip(round(0.25*4)/4-0.125,0,0.95)))*W)*gte(Y,"
     "(sqrt(0.01)+trunc(-1.5)/10+floor(0.3)+abs(-0.05))*H)",
     false},
};

TEST(GraphFormulas, FoldedFormulasDrawTheSameBytesAndShorter) {
  for (const Formula& f : kFormulas) {
    const std::string folded = fold_fixed_parts(f.text);
    const std::string as_written = drawn(f.text);
    ASSERT_TRUE(as_written.starts_with("MD5=")) << f.name << ": " << as_written;
    EXPECT_EQ(drawn(folded), as_written) << f.name << " folded to " << folded;
    const std::size_t most = f.sizes ? std::string(f.text).size() * 2 / 3 : std::string(f.text).size();
    EXPECT_LT(folded.size(), most) << f.name << " folded to " << folded;
  }
}

TEST(GraphFormulas, WhatDependsOnThePixelOrTheTimeIsKept) {
  // The ring's stores are kept, and a variable once fixed is read as its
  // value; the pixel's own terms stay.
  const std::string ring = fold_fixed_parts(kFormulas[1].text);
  EXPECT_NE(ring.find("st(0,(112))"), std::string::npos) << ring;
  EXPECT_EQ(ring.find("ld(0)"), std::string::npos) << ring;
  EXPECT_NE(ring.find("ld(5)"), std::string::npos) << ring;
  EXPECT_NE(ring.find("abs(X+0.5-W/2)"), std::string::npos) << ring;
  // Nothing fixed: a time, a power sign, a unit suffix.
  for (const char* kept : {"clip(T*2,0,1)", "lum(X,Y)*(2^3)", "lum(X,Y)*(1.5K)"}) EXPECT_EQ(fold_fixed_parts(kept), kept);
  // The brackets are folded; a variable read after a store inside a sum is
  // not, nor a division by zero (FFmpeg's own case).
  EXPECT_EQ(fold_fixed_parts("ld(0)+st(0,(1+2))*(3+4);ld(0)"), "ld(0)+st(0,(3))*(7);ld(0)");
  EXPECT_EQ(fold_fixed_parts("lum(X,Y)*(1/(2-2))"), "lum(X,Y)*(1/(0))");
  EXPECT_EQ(fixed_value("-(2*3)+ceil(0.5)"), -5.0);
  EXPECT_FALSE(fixed_value("W/2").has_value());
}

// A card's corners as the plan writes them (the pixel's centre at +0.5),
// over a radius that leaves its inside opaque and one too small to (1.5:
// the inside is then 1.5/4.5+0.5): inside the corners the folded mask is
// the one number the formula gives there, and the pixels are the same
// bytes as the formula's.
TEST(GraphFormulas, ACardsMaskInsideItsCornersIsOneNumber) {
  const std::string corners =
      "clip((1-(pow(max(0,abs(X+0.5-W/2)-((120)/2-(RADIUS)))/(RADIUS),4.5)+pow(max(0,abs(Y+0.5-H/2)-((70)/2-(RADIUS)))"
      "/(RADIUS),4.5)))*(RADIUS)/4.5+0.5,0,1)";
  for (const char* radius : {"9.85", "1.5"}) {
    std::string formula = "lum(X,Y)*(" + corners + ")";
    for (std::size_t at; (at = formula.find("RADIUS")) != std::string::npos;) formula.replace(at, 6, radius);
    const std::string folded = fold_fixed_parts(formula);
    EXPECT_NE(folded.find("if(gt(abs(X+0.5-W/2),"), std::string::npos) << folded;
    const std::string as_written = drawn(formula);
    ASSERT_TRUE(as_written.starts_with("MD5=")) << as_written;
    EXPECT_EQ(drawn(folded), as_written) << radius << " folded to " << folded;
  }
}

TEST(GraphFormulas, OnlyTheFormulaFiltersOfAGraphAreFolded) {
  const std::string graph =
      "[0:v]crop=w='2*(3+4)':h=ih,geq=lum='lum(X,Y)*(1+1)':a='(2*2)'[a];"
      "[a][1:v]overlay=x='(1+2)*t':y='(3*3)'[out]";
  EXPECT_EQ(fold_graph_formulas(graph),
            "[0:v]crop=w='2*(3+4)':h=ih,geq=lum='lum(X,Y)*(2)':a='(4)'[a];[a][1:v]overlay=x='(1+2)*t':y='(3*3)'[out]");
}

}  // namespace
}  // namespace vexlo::nle::testing
