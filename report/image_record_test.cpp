#include "report/image_record.h"
#include "tests/support/result_document_cases.h"

#include <gtest/gtest.h>

// The batch measures again what the summary would count as failed, and
// keeps what it counts as measured or as a problem report: the record's
// state and the batch's judgement of the same document must agree.
TEST(ImageRecord, StateAgreesWithTheBatchsJudgementOfTheDocument)
{
    for (const ResultDocumentCase &c : resultDocumentCases()) {
        const ImageRecord::State expected = c.state == ResultState::Measured  ? ImageRecord::State::Measured
                                            : c.state == ResultState::Problem ? ImageRecord::State::Problem
                                                                              : ImageRecord::State::Failed;
        EXPECT_EQ(recordFromDocument("a.png", c.document).state, expected) << c.what;
    }
}
