# SPDX-License-Identifier: MIT
# Read by ctest when it starts, after the end-to-end tests are listed: those
# that take ten seconds or more of a loaded machine (many runs, signals sent
# at random moments, the decoders and checkers on every fixture) get the
# label slow beside their own, so that ctest -LE slow leaves them out. A
# name here that the build has no test of is passed over. The includer may
# set e2e_labels, the labels these tests have already; e2e if it does not.
if(NOT DEFINED e2e_labels)
  set(e2e_labels e2e)
endif()
foreach(name IN ITEMS
    Checksums.CraftedLayerIFrames
    Checksums.DecodersAndCheckersSeeNoNewFault
    Checksums.WrongCrcsStayExactlyAsWrong
    Interruption.KillNineLeavesFramesWholeButAtPageBoundaries
    Interruption.TerminationSignalsStopTheRunBetweenWindows
    MarkProgram.ASecondSignalStopsTheFilesBetweenWindows
    OtherPrograms.ARealCutAtARandomMomentNeverGrowsTheFileBack
    OtherPrograms.RunsAtOnceGiveTheResultOfOneOrder
    RealFiles.ChangeModeStampsEveryFrameAndNothingElse
    TornWrites.RunsKilledAtAnyMomentAreRepairedByTheNextRun)
  set_tests_properties(${name} PROPERTIES LABELS "${e2e_labels};slow")
endforeach()
