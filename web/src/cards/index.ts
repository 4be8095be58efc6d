export { InboxCard } from './InboxCard';
export { QuestionCard } from './QuestionCard';
export { QuestionOptions } from './QuestionOptions';
export { questionSpecs, answerKeys, answerSetJson, type QuestionSpec, type QuestionOption } from './questionSpecs';
export { RESOLUTION } from './resolutions';
export type { InboxItem, OnResolve, CardProps } from './types';
