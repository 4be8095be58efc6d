// Verification errors in the user's language: English shows the server's text, other locales a
// fixed sentence per class of error; unclassified texts stay as the server wrote them.
import { classifyVerifyError, type VerifyClass } from './providerLogic';

type Sentences = Record<VerifyClass, string>;

const SENTENCES: Record<string, Sentences> = {
  'zh-Hans': {
    missing: '缺少必填信息。请填写上方所有必填字段后重试。',
    invalid: '凭据无效。',
    timeout: '未能及时连接到该服务。',
    unauthorized: '这些凭据缺少所需的权限。',
    verify: '无法验证这些凭据。',
  },
  'zh-Hant': {
    missing: '缺少必填資訊。請填寫上方所有必填欄位後重試。',
    invalid: '憑證無效。',
    timeout: '未能及時連線到該服務。',
    unauthorized: '這些憑證缺少所需的權限。',
    verify: '無法驗證這些憑證。',
  },
  ja: {
    missing: '必要な情報が不足しています。上の必須項目をすべて入力してから、もう一度お試しください。',
    invalid: '認証情報が無効です。',
    timeout: '時間内にサービスに接続できませんでした。',
    unauthorized: 'この認証情報には必要な権限がありません。',
    verify: '認証情報を確認できませんでした。',
  },
  ko: {
    missing: '필수 정보가 없습니다. 위의 필수 항목을 모두 입력한 후 다시 시도하세요.',
    invalid: '자격 증명이 올바르지 않습니다.',
    timeout: '제시간에 서비스에 연결하지 못했습니다.',
    unauthorized: '이 자격 증명에는 필요한 권한이 없습니다.',
    verify: '자격 증명을 확인할 수 없습니다.',
  },
  fr: {
    missing:
      'Des informations obligatoires manquent. Remplissez tous les champs obligatoires ci-dessus, puis réessayez.',
    invalid: 'Les identifiants ne sont pas valides.',
    timeout: "Le service n'a pas pu être joint à temps.",
    unauthorized: "Ces identifiants n'ont pas les autorisations nécessaires.",
    verify: 'Impossible de vérifier ces identifiants.',
  },
  pt: {
    missing: 'Faltam informações obrigatórias. Preencha todos os campos obrigatórios acima e tente novamente.',
    invalid: 'As credenciais são inválidas.',
    timeout: 'Não foi possível alcançar o serviço a tempo.',
    unauthorized: 'Estas credenciais não têm a permissão necessária.',
    verify: 'Não foi possível verificar as credenciais.',
  },
  es: {
    missing: 'Falta información obligatoria. Completa todos los campos obligatorios de arriba y vuelve a intentarlo.',
    invalid: 'Las credenciales no son válidas.',
    timeout: 'No se pudo contactar con el servicio a tiempo.',
    unauthorized: 'Estas credenciales no tienen el permiso necesario.',
    verify: 'No se pudieron verificar las credenciales.',
  },
  hi: {
    missing: 'ज़रूरी जानकारी नहीं है। ऊपर के सभी ज़रूरी फ़ील्ड भरें और फिर से कोशिश करें।',
    invalid: 'क्रेडेंशियल अमान्य हैं।',
    timeout: 'सेवा से समय पर संपर्क नहीं हो सका।',
    unauthorized: 'इन क्रेडेंशियल के पास ज़रूरी अनुमति नहीं है।',
    verify: 'क्रेडेंशियल सत्यापित नहीं हो सके।',
  },
  id: {
    missing: 'Informasi wajib belum diisi. Isi semua kolom wajib di atas, lalu coba lagi.',
    invalid: 'Kredensial tidak valid.',
    timeout: 'Layanan tidak dapat dijangkau tepat waktu.',
    unauthorized: 'Kredensial ini tidak memiliki izin yang diperlukan.',
    verify: 'Kredensial tidak dapat diverifikasi.',
  },
};

export function verifyErrorText(text: string, locale: string): string {
  const sentences = SENTENCES[locale];
  if (!sentences) return text;
  const kind = classifyVerifyError(text);
  return kind ? sentences[kind] : text;
}

const BEDROCK_CONSOLE: Record<string, string> = {
  'zh-Hans': 'AWS Bedrock 控制台',
  'zh-Hant': 'AWS Bedrock 主控台',
  ja: 'AWS Bedrock コンソール',
  ko: 'AWS Bedrock 콘솔',
  fr: 'la console AWS Bedrock',
  pt: 'o console do AWS Bedrock',
  es: 'la consola de AWS Bedrock',
  hi: 'AWS Bedrock कंसोल',
  id: 'konsol AWS Bedrock',
};

/** The key-page label; only the Bedrock console's label is a phrase to translate. */
export const keyLinkLabel = (provider: string, label: string, locale: string) =>
  provider === 'bedrock' ? (BEDROCK_CONSOLE[locale] ?? label) : label;
