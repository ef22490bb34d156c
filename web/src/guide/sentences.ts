// The sentences the practice step asks the user to read, by speech language, in the order the
// step cycles through them.
import { PRODUCT_NAME } from '../bridge/product';

export const PRACTICE_SENTENCES: Readonly<Record<string, readonly string[]>> = {
  en: [
    `${PRODUCT_NAME} keeps my audio even when the model fails.`,
    'Send the meeting notes to the team before four o’clock.',
    'Remind me to review the pull request tomorrow morning.',
  ],
  he: ['קווילו שומר את ההקלטה שלי גם אם המודל נכשל.', 'שלח לצוות את סיכום הפגישה לפני ארבע.', 'תזכיר לי לעבור על הקוד מחר בבוקר.'],
  mixed: ['Send the סיכום פגישה to the team before four o’clock.', 'קווילו keeps my audio גם אם המודל נכשל.'],
};

export function practiceSentence(language: string, index: number): string {
  const list = PRACTICE_SENTENCES[language] ?? PRACTICE_SENTENCES.en!;
  return list[index % list.length]!;
}
