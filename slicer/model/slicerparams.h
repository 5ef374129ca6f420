#pragma once
// The slicer's parameter record: every setting of one slicing run, exchanged as one JSON object.
#include <QByteArray>

class SlicerParams
{
public:
    // Entries of FFactor and EFactor: one per segment type (Unknown .. Travel) plus a spare.
    static constexpr int FactorCount = 13;

    float ExtrusionWidth;
    float LayerHeight;
    float FirstLayerHeight;
    float ZAdjust;
    bool UseVectorOffseter;
    int HShellCnt;
    int VShellCnt;
    float VShellOffset;
    float PathSmoothing;
    bool RepairCorners;
    int PolyFillerAlg;
    float PerimeterGap;
    int HShellType;
    float HShellDensity;
    float HShellMinLineLen;
    float HShellAngle;
    float HShellAngleInc;
    float InfillDensity;
    int InfillType;
    int InfillThickness;
    float InfillAngle;
    float InfillAngleInc;
    int LoopFillOverlap;
    bool SkirtEnable;
    float SkirtOffset;
    int SkirtMinCount;
    float SkirtMinLength;
    bool BrimEnable;
    int BrimCount;
    bool RaftEnable;
    float RaftOffset;
    QByteArray RaftConfig;
    float DrawSpeed;
    float FirstLayerDrawSpeed;
    float VerticalSpeed;
    float RetractSpeed;
    float FilamentDiameter;
    float ExtruderSpeedRatio;
    float FirstLayerExtruderSpeedRatio;
    float TravelSpeed;
    float TravelMinDist;
    float TravelHeight;
    float TravelRetract;
    float TravelPrime;
    float WipeLength;
    float WipeSpeed;
    int InitialLayerCnt;
    float InitialLayerSpeed;
    float MinLayerTime;
    int LayerStartPos;
    bool AlternatingLoopDir;
    bool OuterHair;
    bool InnerHair;
    bool HeadTempEnabled;
    int HeadTemp;
    bool BedTempEnabled;
    int BedTemp;
    bool FanEnable;
    int FanFirstLayer;
    int FanSecondLayer;
    int FanNthLayer;
    int FanN;
    QByteArray GCodeHeader;
    QByteArray GCodeFooter;
    float FFactor[FactorCount];
    float EFactor[FactorCount];
    float SliceHeightMin;
    float SliceHeightMax;

    SlicerParams();

    void setDefaults();
    // Copies ff into FFactor[1..12] and ef into EFactor[1..12].
    void setFactors(const float ff[FactorCount - 1], const float ef[FactorCount - 1]);

    // Indented JSON object of the 64 keyed settings and the factors of the types Perimeter .. InnerHair.
    QByteArray toJson() const;
    // Starts from the defaults and takes every member of the text that has the right JSON type; never fails.
    void fromJson(const QByteArray &json);
};
