import { del, get, list, patch, post, seg, type Json } from './transport';

const skill = (name: string) => `/v1/skills/${seg(name)}`;

export const listSkills = () => get('/v1/skills').then(list('skills'));
export const createSkill = (record: Json) => post('/v1/skills', record);
export const updateSkill = (name: string, changes: Json) => patch(skill(name), changes);
export const revealSkill = (name: string) => post(`${skill(name)}/reveal`, {});
export const deleteSkill = (name: string) => del(skill(name));
export const stageSkillUpload = (data_b64: string, filename = '') => post('/v1/skills/upload', { data_b64, filename });
export const confirmSkillUpload = (token: string, scope = 'global', workspace?: string) =>
  post('/v1/skills/upload/confirm', workspace ? { token, scope, workspace } : { token, scope });
