// Provider form texts for the locales other than English (English comes from the agent server).
type Choice = { label: string; tag?: string; desc: string };

export interface OverlayTexts {
  compatBlurb: string;
  tenvapiBlurb: string;
  anthropicBlurb: string;
  openaiBlurb: string;
  geminiBlurb: string;
  ollamaBlurb: string;
  bedrockBlurb: string;
  vertexBlurb: string;
  apiKey: string;
  endpoint: string;
  endpointHelp: string;
  endpointHelpChina: string;
  tenvapiEndpointHelp: string;
  openaiEndpointHelp: string;
  address: string;
  ollamaAddressHelp: string;
  region: string;
  regionHelp: string;
  signIn: string;
  bedrockApiKeyChoice: Choice;
  profileChoice: Choice;
  iamChoice: Choice;
  bedrockApiKey: string;
  profile: string;
  profileHelp: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  sessionTokenHelp: string;
  project: string;
  projectHelp: string;
  location: string;
  locationHelp: string;
  adcChoice: Choice;
  serviceAccountChoice: Choice;
  vertexApiKeyChoice: Choice;
  serviceAccountJson: string;
  serviceAccountJsonHelp: string;
  vertexApiKey: string;
}

export const OVERLAY_TEXTS: Record<string, OverlayTexts> = {
  'zh-Hans': {
    compatBlurb: '{name} 的 OpenAI 兼容 API。接口地址已预填，只需填写密钥。',
    tenvapiBlurb: 'TenvAPI 是托管的模型网关：一个 TenvAPI 密钥即可通过 OpenAI 兼容 API 使用账户已启用的模型。',
    anthropicBlurb: '使用你的 Anthropic API 密钥。',
    openaiBlurb: '使用你的 OpenAI API 密钥。',
    geminiBlurb: '使用你的 Gemini API 密钥。',
    ollamaBlurb: '由本机 Ollama 服务器提供的模型，无需密钥。',
    bedrockBlurb: '你自己 AWS 账户中的模型：Claude 走 Anthropic 原生 Bedrock 通道，其他模型走 Converse API。',
    vertexBlurb: '你自己 Google Cloud 项目中的模型：Gemini 和 Claude 走原生 API，开放权重模型走 Vertex MaaS 端点。',
    apiKey: 'API 密钥',
    endpoint: '接口地址',
    endpointHelp: '已预填官方接口地址，仅在使用区域端点或代理时更改。',
    endpointHelpChina: '已预填官方接口地址；如需使用中国大陆端点，请在此更改。',
    tenvapiEndpointHelp: '已预填官方接口地址，仅在私有部署时更改。',
    openaiEndpointHelp: '自定义接口地址，可选。',
    address: '地址',
    ollamaAddressHelp: '`ollama serve` 监听的地址；服务器会自动追加 OpenAI 兼容的 /v1 路径。',
    region: '区域',
    regionHelp: '已启用 Bedrock 模型访问权限的区域。',
    signIn: '登录方式',
    bedrockApiKeyChoice: { label: 'Bedrock API 密钥', tag: '最简单', desc: '在 Bedrock 控制台中创建的一个密钥。' },
    profileChoice: {
      label: 'AWS 配置文件',
      desc: '~/.aws 中的命名配置文件，可配合 aws configure 和 aws sso login 使用。',
    },
    iamChoice: { label: 'IAM 访问密钥', desc: 'IAM 访问密钥对；临时 STS 凭据还需要会话令牌。' },
    bedrockApiKey: 'Bedrock API 密钥',
    profile: '配置文件',
    profileHelp: '留空则使用环境变量或 ~/.aws 中的默认 AWS 凭据。',
    accessKeyId: '访问密钥 ID',
    secretAccessKey: '秘密访问密钥',
    sessionToken: '会话令牌',
    sessionTokenHelp: '仅 STS 临时凭据需要，可选。',
    project: '项目',
    projectHelp: 'GCP 项目 ID。',
    location: '位置',
    locationHelp: '较新的 Gemini 和 Claude 模型使用 global；部分模型仅在特定区域提供。',
    adcChoice: {
      label: '应用默认凭据',
      tag: '推荐',
      desc: '使用本设备的应用默认凭据，无需粘贴任何内容：只需在终端中登录一次。',
    },
    serviceAccountChoice: { label: '服务账号', desc: '服务账号密钥，适用于共享或无界面的机器。' },
    vertexApiKeyChoice: { label: 'API 密钥', desc: '长期有效的 Google Cloud API 密钥，仅适用于 Gemini。' },
    serviceAccountJson: '服务账号 JSON',
    serviceAccountJsonHelp: '粘贴密钥 JSON，或填写密钥文件的路径。',
    vertexApiKey: 'API 密钥',
  },
  'zh-Hant': {
    compatBlurb: '{name} 的 OpenAI 相容 API。端點已預先填入，只需填寫金鑰。',
    tenvapiBlurb: 'TenvAPI 是託管的模型閘道：一組 TenvAPI 金鑰即可透過 OpenAI 相容 API 使用帳戶已啟用的模型。',
    anthropicBlurb: '使用你的 Anthropic API 金鑰。',
    openaiBlurb: '使用你的 OpenAI API 金鑰。',
    geminiBlurb: '使用你的 Gemini API 金鑰。',
    ollamaBlurb: '由本機 Ollama 伺服器提供的模型，不需要金鑰。',
    bedrockBlurb: '你自己 AWS 帳戶中的模型：Claude 走 Anthropic 原生 Bedrock 路徑，其他模型走 Converse API。',
    vertexBlurb: '你自己 Google Cloud 專案中的模型：Gemini 與 Claude 走原生 API，開放權重模型走 Vertex MaaS 端點。',
    apiKey: 'API 金鑰',
    endpoint: '端點',
    endpointHelp: '已預先填入官方端點，只有使用區域端點或代理時才需要更改。',
    endpointHelpChina: '已預先填入官方端點；如需使用中國大陸端點，請在此更改。',
    tenvapiEndpointHelp: '已預先填入官方端點，只有私有部署時才需要更改。',
    openaiEndpointHelp: '自訂端點，選填。',
    address: '位址',
    ollamaAddressHelp: '`ollama serve` 監聽的位址；伺服器會自動加上 OpenAI 相容的 /v1 路徑。',
    region: '區域',
    regionHelp: '已啟用 Bedrock 模型存取權的區域。',
    signIn: '登入方式',
    bedrockApiKeyChoice: { label: 'Bedrock API 金鑰', tag: '最簡單', desc: '在 Bedrock 主控台建立的一組金鑰。' },
    profileChoice: { label: 'AWS 設定檔', desc: '~/.aws 中的具名設定檔，可搭配 aws configure 與 aws sso login 使用。' },
    iamChoice: { label: 'IAM 存取金鑰', desc: 'IAM 存取金鑰組；臨時 STS 憑證還需要工作階段權杖。' },
    bedrockApiKey: 'Bedrock API 金鑰',
    profile: '設定檔',
    profileHelp: '留空則使用環境變數或 ~/.aws 中的預設 AWS 憑證。',
    accessKeyId: '存取金鑰 ID',
    secretAccessKey: '秘密存取金鑰',
    sessionToken: '工作階段權杖',
    sessionTokenHelp: '僅 STS 臨時憑證需要，選填。',
    project: '專案',
    projectHelp: 'GCP 專案 ID。',
    location: '位置',
    locationHelp: '較新的 Gemini 與 Claude 模型使用 global；部分模型僅在特定區域提供。',
    adcChoice: {
      label: '應用程式預設憑證',
      tag: '建議',
      desc: '使用本裝置的應用程式預設憑證，不需貼上任何內容：只要在終端機登入一次。',
    },
    serviceAccountChoice: { label: '服務帳戶', desc: '服務帳戶金鑰，適用於共用或無介面的機器。' },
    vertexApiKeyChoice: { label: 'API 金鑰', desc: '長期有效的 Google Cloud API 金鑰，僅適用於 Gemini。' },
    serviceAccountJson: '服務帳戶 JSON',
    serviceAccountJsonHelp: '貼上金鑰 JSON，或填寫金鑰檔案的路徑。',
    vertexApiKey: 'API 金鑰',
  },
  ja: {
    compatBlurb: '{name} の OpenAI 互換 API。エンドポイントは入力済みで、キーだけが必要です。',
    tenvapiBlurb:
      'TenvAPI はホスト型のモデルゲートウェイです。TenvAPI キー 1 つで、アカウントで有効なモデルを OpenAI 互換 API から使えます。',
    anthropicBlurb: 'Anthropic の API キーを使います。',
    openaiBlurb: 'OpenAI の API キーを使います。',
    geminiBlurb: 'Gemini の API キーを使います。',
    ollamaBlurb: 'このコンピュータの Ollama サーバーが提供するモデル。キーは不要です。',
    bedrockBlurb:
      'ご自身の AWS アカウント内のモデル。Claude は Anthropic ネイティブの Bedrock 経路、その他のモデルは Converse API を使います。',
    vertexBlurb:
      'ご自身の Google Cloud プロジェクト内のモデル。Gemini と Claude はネイティブ API、オープンウェイトモデルは Vertex MaaS エンドポイントを使います。',
    apiKey: 'API キー',
    endpoint: 'エンドポイント',
    endpointHelp:
      '公式エンドポイントが入力済みです。リージョンのエンドポイントやプロキシを使う場合のみ変更してください。',
    endpointHelpChina: '公式エンドポイントが入力済みです。中国本土のエンドポイントを使う場合はここで変更してください。',
    tenvapiEndpointHelp: '公式エンドポイントが入力済みです。プライベート環境の場合のみ変更してください。',
    openaiEndpointHelp: 'カスタムエンドポイント（任意）。',
    address: 'アドレス',
    ollamaAddressHelp: '`ollama serve` が待ち受けるアドレス。OpenAI 互換の /v1 パスはサーバーが付け加えます。',
    region: 'リージョン',
    regionHelp: 'Bedrock のモデルアクセスが有効なリージョン。',
    signIn: 'サインイン方法',
    bedrockApiKeyChoice: {
      label: 'Bedrock API キー',
      tag: '最も簡単',
      desc: 'Bedrock コンソールで作成したキー 1 つ。',
    },
    profileChoice: {
      label: 'AWS プロファイル',
      desc: '~/.aws の名前付きプロファイル。aws configure や aws sso login と連携します。',
    },
    iamChoice: {
      label: 'IAM アクセスキー',
      desc: 'IAM アクセスキーのペア。一時的な STS 認証情報にはセッショントークンも必要です。',
    },
    bedrockApiKey: 'Bedrock API キー',
    profile: 'プロファイル',
    profileHelp: '空欄の場合は環境変数または ~/.aws の既定の AWS 認証情報を使います。',
    accessKeyId: 'アクセスキー ID',
    secretAccessKey: 'シークレットアクセスキー',
    sessionToken: 'セッショントークン',
    sessionTokenHelp: 'STS の場合のみ（任意）。',
    project: 'プロジェクト',
    projectHelp: 'GCP プロジェクト ID。',
    location: 'ロケーション',
    locationHelp: '最近の Gemini と Claude のモデルは global。一部のモデルはリージョン限定です。',
    adcChoice: {
      label: 'アプリケーションのデフォルト認証情報',
      tag: 'おすすめ',
      desc: 'このデバイスのアプリケーションのデフォルト認証情報を使います。貼り付けは不要で、ターミナルで一度サインインするだけです。',
    },
    serviceAccountChoice: {
      label: 'サービスアカウント',
      desc: 'サービスアカウントキー。共有マシンやヘッドレスのマシン向けです。',
    },
    vertexApiKeyChoice: { label: 'API キー', desc: '長期間有効な Google Cloud API キー（Gemini のみ）。' },
    serviceAccountJson: 'サービスアカウント JSON',
    serviceAccountJsonHelp: 'キーの JSON を貼り付けるか、キーファイルのパスを入力してください。',
    vertexApiKey: 'API キー',
  },
  ko: {
    compatBlurb: '{name}의 OpenAI 호환 API입니다. 엔드포인트는 미리 입력되어 있어 키만 있으면 됩니다.',
    tenvapiBlurb:
      'TenvAPI는 호스팅 모델 게이트웨이입니다. TenvAPI 키 하나로 계정에서 활성화된 모델을 OpenAI 호환 API로 사용할 수 있습니다.',
    anthropicBlurb: 'Anthropic API 키를 사용합니다.',
    openaiBlurb: 'OpenAI API 키를 사용합니다.',
    geminiBlurb: 'Gemini API 키를 사용합니다.',
    ollamaBlurb: '이 컴퓨터의 Ollama 서버가 제공하는 모델입니다. 키가 필요 없습니다.',
    bedrockBlurb:
      '내 AWS 계정 안의 모델입니다. Claude는 Anthropic 기본 Bedrock 경로로, 다른 모델은 Converse API로 사용합니다.',
    vertexBlurb:
      '내 Google Cloud 프로젝트 안의 모델입니다. Gemini와 Claude는 기본 API로, 오픈 웨이트 모델은 Vertex MaaS 엔드포인트로 사용합니다.',
    apiKey: 'API 키',
    endpoint: '엔드포인트',
    endpointHelp: '공식 엔드포인트가 미리 입력되어 있습니다. 지역 엔드포인트나 프록시를 쓸 때만 바꾸세요.',
    endpointHelpChina: '공식 엔드포인트가 미리 입력되어 있습니다. 중국 본토 엔드포인트를 쓰려면 여기서 바꾸세요.',
    tenvapiEndpointHelp: '공식 엔드포인트가 미리 입력되어 있습니다. 비공개 배포일 때만 바꾸세요.',
    openaiEndpointHelp: '사용자 지정 엔드포인트(선택 사항).',
    address: '주소',
    ollamaAddressHelp: '`ollama serve`가 수신하는 주소입니다. OpenAI 호환 /v1 경로는 서버가 덧붙입니다.',
    region: '리전',
    regionHelp: 'Bedrock 모델 액세스가 활성화된 리전입니다.',
    signIn: '로그인 방법',
    bedrockApiKeyChoice: { label: 'Bedrock API 키', tag: '가장 간단', desc: 'Bedrock 콘솔에서 만든 키 하나.' },
    profileChoice: {
      label: 'AWS 프로필',
      desc: '~/.aws의 이름 있는 프로필로, aws configure 및 aws sso login과 함께 작동합니다.',
    },
    iamChoice: {
      label: 'IAM 액세스 키',
      desc: 'IAM 액세스 키 쌍입니다. 임시 STS 자격 증명에는 세션 토큰도 필요합니다.',
    },
    bedrockApiKey: 'Bedrock API 키',
    profile: '프로필',
    profileHelp: '비워 두면 환경 변수나 ~/.aws의 기본 AWS 자격 증명을 사용합니다.',
    accessKeyId: '액세스 키 ID',
    secretAccessKey: '비밀 액세스 키',
    sessionToken: '세션 토큰',
    sessionTokenHelp: 'STS에만 필요하며 선택 사항입니다.',
    project: '프로젝트',
    projectHelp: 'GCP 프로젝트 ID입니다.',
    location: '위치',
    locationHelp: '최신 Gemini와 Claude 모델은 global을 사용합니다. 일부 모델은 특정 리전에서만 제공됩니다.',
    adcChoice: {
      label: '애플리케이션 기본 자격 증명',
      tag: '권장',
      desc: '이 기기의 애플리케이션 기본 자격 증명을 사용합니다. 붙여넣을 것은 없고 터미널에서 한 번만 로그인하면 됩니다.',
    },
    serviceAccountChoice: { label: '서비스 계정', desc: '공유 또는 헤드리스 컴퓨터용 서비스 계정 키입니다.' },
    vertexApiKeyChoice: { label: 'API 키', desc: '장기 Google Cloud API 키입니다(Gemini 전용).' },
    serviceAccountJson: '서비스 계정 JSON',
    serviceAccountJsonHelp: '키 JSON을 붙여넣거나 키 파일 경로를 입력하세요.',
    vertexApiKey: 'API 키',
  },
  fr: {
    compatBlurb:
      'API compatible OpenAI de {name} : le point de terminaison est prérempli, seule la clé est nécessaire.',
    tenvapiBlurb:
      'TenvAPI est une passerelle de modèles hébergée : une seule clé TenvAPI donne accès, via une API compatible OpenAI, aux modèles activés pour le compte.',
    anthropicBlurb: 'Utilisez votre clé API Anthropic.',
    openaiBlurb: 'Utilisez votre clé API OpenAI.',
    geminiBlurb: 'Utilisez votre clé API Gemini.',
    ollamaBlurb: 'Modèles servis par Ollama sur cet ordinateur ; aucune clé nécessaire.',
    bedrockBlurb:
      "Modèles de votre propre compte AWS : Claude via le chemin Bedrock natif d'Anthropic, les autres modèles via l'API Converse.",
    vertexBlurb:
      'Modèles de votre propre projet Google Cloud : Gemini et Claude via leurs API natives, les modèles à poids ouverts via les points de terminaison Vertex MaaS.',
    apiKey: 'Clé API',
    endpoint: 'Point de terminaison',
    endpointHelp:
      'Le point de terminaison officiel est prérempli ; ne le modifiez que pour un point régional ou un proxy.',
    endpointHelpChina:
      'Le point de terminaison officiel est prérempli ; modifiez-le ici pour utiliser celui de Chine continentale.',
    tenvapiEndpointHelp:
      'Le point de terminaison officiel est prérempli ; ne le modifiez que pour un déploiement privé.',
    openaiEndpointHelp: 'Point de terminaison personnalisé, facultatif.',
    address: 'Adresse',
    ollamaAddressHelp: "L'adresse d'écoute de `ollama serve` ; le serveur ajoute le chemin /v1 compatible OpenAI.",
    region: 'Région',
    regionHelp: "Une région où l'accès aux modèles Bedrock est activé.",
    signIn: 'Méthode de connexion',
    bedrockApiKeyChoice: {
      label: 'Clé API Bedrock',
      tag: 'la plus simple',
      desc: 'Une clé créée dans la console Bedrock.',
    },
    profileChoice: {
      label: 'Profil AWS',
      desc: 'Un profil nommé dans ~/.aws ; fonctionne avec aws configure et aws sso login.',
    },
    iamChoice: {
      label: "Clé d'accès IAM",
      desc: "Une paire de clés d'accès IAM ; les identifiants STS temporaires demandent aussi le jeton de session.",
    },
    bedrockApiKey: 'Clé API Bedrock',
    profile: 'Profil',
    profileHelp: "Vide = les identifiants AWS par défaut de l'environnement ou de ~/.aws.",
    accessKeyId: "ID de clé d'accès",
    secretAccessKey: "Clé d'accès secrète",
    sessionToken: 'Jeton de session',
    sessionTokenHelp: 'Uniquement pour STS, facultatif.',
    project: 'Projet',
    projectHelp: 'ID du projet GCP.',
    location: 'Emplacement',
    locationHelp: 'global pour les modèles Gemini et Claude récents ; certains modèles sont régionaux.',
    adcChoice: {
      label: 'Identifiants par défaut',
      tag: 'recommandé',
      desc: "Les identifiants par défaut de l'application sur cet appareil : rien à coller, connectez-vous une fois dans un terminal.",
    },
    serviceAccountChoice: {
      label: 'Compte de service',
      desc: 'Une clé de compte de service, pour les machines partagées ou sans écran.',
    },
    vertexApiKeyChoice: { label: 'Clé API', desc: 'Une clé API Google Cloud de longue durée ; Gemini uniquement.' },
    serviceAccountJson: 'JSON du compte de service',
    serviceAccountJsonHelp: 'Collez le JSON de la clé ou le chemin du fichier de clé.',
    vertexApiKey: 'Clé API',
  },
  pt: {
    compatBlurb: 'API compatível com OpenAI da {name}: o endpoint já vem preenchido e só a chave é necessária.',
    tenvapiBlurb:
      'TenvAPI é um gateway de modelos hospedado: uma chave TenvAPI dá acesso, por uma API compatível com OpenAI, aos modelos ativados na conta.',
    anthropicBlurb: 'Use sua chave de API da Anthropic.',
    openaiBlurb: 'Use sua chave de API da OpenAI.',
    geminiBlurb: 'Use sua chave de API do Gemini.',
    ollamaBlurb: 'Modelos servidos pelo Ollama neste computador; nenhuma chave necessária.',
    bedrockBlurb:
      'Modelos na sua própria conta AWS: Claude pelo caminho nativo do Bedrock da Anthropic, outros modelos pela API Converse.',
    vertexBlurb:
      'Modelos no seu próprio projeto do Google Cloud: Gemini e Claude pelas APIs nativas, modelos de pesos abertos pelos endpoints Vertex MaaS.',
    apiKey: 'Chave de API',
    endpoint: 'Endpoint',
    endpointHelp: 'O endpoint oficial já vem preenchido; altere só para um endpoint regional ou um proxy.',
    endpointHelpChina: 'O endpoint oficial já vem preenchido; altere aqui para usar o endpoint da China continental.',
    tenvapiEndpointHelp: 'O endpoint oficial já vem preenchido; altere só para uma implantação privada.',
    openaiEndpointHelp: 'Endpoint personalizado, opcional.',
    address: 'Endereço',
    ollamaAddressHelp:
      'O endereço em que `ollama serve` escuta; o servidor acrescenta o caminho /v1 compatível com OpenAI.',
    region: 'Região',
    regionHelp: 'Uma região com acesso a modelos do Bedrock ativado.',
    signIn: 'Método de acesso',
    bedrockApiKeyChoice: {
      label: 'Chave de API do Bedrock',
      tag: 'mais simples',
      desc: 'Uma chave criada no console do Bedrock.',
    },
    profileChoice: {
      label: 'Perfil da AWS',
      desc: 'Um perfil nomeado em ~/.aws; funciona com aws configure e aws sso login.',
    },
    iamChoice: {
      label: 'Chave de acesso IAM',
      desc: 'Um par de chaves de acesso IAM; credenciais STS temporárias também exigem o token de sessão.',
    },
    bedrockApiKey: 'Chave de API do Bedrock',
    profile: 'Perfil',
    profileHelp: 'Vazio = as credenciais padrão da AWS do ambiente ou de ~/.aws.',
    accessKeyId: 'ID da chave de acesso',
    secretAccessKey: 'Chave de acesso secreta',
    sessionToken: 'Token de sessão',
    sessionTokenHelp: 'Somente para STS, opcional.',
    project: 'Projeto',
    projectHelp: 'ID do projeto no GCP.',
    location: 'Local',
    locationHelp: 'global para os modelos Gemini e Claude recentes; alguns modelos são regionais.',
    adcChoice: {
      label: 'Credenciais padrão do aplicativo',
      tag: 'recomendado',
      desc: 'As credenciais padrão do aplicativo neste dispositivo: nada para colar, basta entrar uma vez em um terminal.',
    },
    serviceAccountChoice: {
      label: 'Conta de serviço',
      desc: 'Uma chave de conta de serviço, para máquinas compartilhadas ou sem interface.',
    },
    vertexApiKeyChoice: {
      label: 'Chave de API',
      desc: 'Uma chave de API do Google Cloud de longa duração; apenas Gemini.',
    },
    serviceAccountJson: 'JSON da conta de serviço',
    serviceAccountJsonHelp: 'Cole o JSON da chave ou o caminho do arquivo da chave.',
    vertexApiKey: 'Chave de API',
  },
  es: {
    compatBlurb: 'API compatible con OpenAI de {name}: el endpoint viene rellenado y solo hace falta la clave.',
    tenvapiBlurb:
      'TenvAPI es una pasarela de modelos alojada: una sola clave de TenvAPI da acceso, mediante una API compatible con OpenAI, a los modelos habilitados en la cuenta.',
    anthropicBlurb: 'Usa tu clave de API de Anthropic.',
    openaiBlurb: 'Usa tu clave de API de OpenAI.',
    geminiBlurb: 'Usa tu clave de API de Gemini.',
    ollamaBlurb: 'Modelos servidos por Ollama en este equipo; no necesita clave.',
    bedrockBlurb:
      'Modelos dentro de tu propia cuenta de AWS: Claude por la ruta nativa de Bedrock de Anthropic y el resto por la API Converse.',
    vertexBlurb:
      'Modelos dentro de tu propio proyecto de Google Cloud: Gemini y Claude por sus API nativas y los modelos de pesos abiertos por los endpoints de Vertex MaaS.',
    apiKey: 'Clave de API',
    endpoint: 'Endpoint',
    endpointHelp: 'El endpoint oficial viene rellenado; cámbialo solo para un endpoint regional o un proxy.',
    endpointHelpChina: 'El endpoint oficial viene rellenado; cámbialo aquí para usar el endpoint de China continental.',
    tenvapiEndpointHelp: 'El endpoint oficial viene rellenado; cámbialo solo para una implementación privada.',
    openaiEndpointHelp: 'Endpoint personalizado, opcional.',
    address: 'Dirección',
    ollamaAddressHelp:
      'La dirección en la que escucha `ollama serve`; el servidor añade la ruta /v1 compatible con OpenAI.',
    region: 'Región',
    regionHelp: 'Una región con el acceso a modelos de Bedrock habilitado.',
    signIn: 'Método de acceso',
    bedrockApiKeyChoice: {
      label: 'Clave de API de Bedrock',
      tag: 'la más sencilla',
      desc: 'Una clave creada en la consola de Bedrock.',
    },
    profileChoice: {
      label: 'Perfil de AWS',
      desc: 'Un perfil con nombre en ~/.aws; funciona con aws configure y aws sso login.',
    },
    iamChoice: {
      label: 'Clave de acceso IAM',
      desc: 'Un par de claves de acceso IAM; las credenciales temporales de STS también necesitan el token de sesión.',
    },
    bedrockApiKey: 'Clave de API de Bedrock',
    profile: 'Perfil',
    profileHelp: 'Vacío = las credenciales predeterminadas de AWS del entorno o de ~/.aws.',
    accessKeyId: 'ID de clave de acceso',
    secretAccessKey: 'Clave de acceso secreta',
    sessionToken: 'Token de sesión',
    sessionTokenHelp: 'Solo para STS, opcional.',
    project: 'Proyecto',
    projectHelp: 'ID del proyecto de GCP.',
    location: 'Ubicación',
    locationHelp: 'global para los modelos Gemini y Claude recientes; algunos modelos son regionales.',
    adcChoice: {
      label: 'Credenciales predeterminadas',
      tag: 'recomendado',
      desc: 'Las credenciales predeterminadas de la aplicación de este dispositivo: no hay nada que pegar, basta con iniciar sesión una vez en un terminal.',
    },
    serviceAccountChoice: {
      label: 'Cuenta de servicio',
      desc: 'Una clave de cuenta de servicio, para equipos compartidos o sin interfaz.',
    },
    vertexApiKeyChoice: {
      label: 'Clave de API',
      desc: 'Una clave de API de Google Cloud de larga duración; solo Gemini.',
    },
    serviceAccountJson: 'JSON de la cuenta de servicio',
    serviceAccountJsonHelp: 'Pega el JSON de la clave o la ruta del archivo de clave.',
    vertexApiKey: 'Clave de API',
  },
  hi: {
    compatBlurb: '{name} का OpenAI-संगत API: एंडपॉइंट पहले से भरा है, सिर्फ़ कुंजी चाहिए।',
    tenvapiBlurb: 'TenvAPI एक होस्ट किया गया मॉडल गेटवे है: एक TenvAPI कुंजी से OpenAI-संगत API के ज़रिए खाते में सक्षम मॉडल मिलते हैं।',
    anthropicBlurb: 'अपनी Anthropic API कुंजी का उपयोग करें।',
    openaiBlurb: 'अपनी OpenAI API कुंजी का उपयोग करें।',
    geminiBlurb: 'अपनी Gemini API कुंजी का उपयोग करें।',
    ollamaBlurb: 'इस कंप्यूटर पर Ollama द्वारा चलाए गए मॉडल; कुंजी की ज़रूरत नहीं।',
    bedrockBlurb: 'आपके अपने AWS खाते के मॉडल: Claude, Anthropic के मूल Bedrock रास्ते से और बाकी मॉडल Converse API से।',
    vertexBlurb: 'आपके अपने Google Cloud प्रोजेक्ट के मॉडल: Gemini और Claude उनके मूल API से, ओपन-वेट मॉडल Vertex MaaS एंडपॉइंट से।',
    apiKey: 'API कुंजी',
    endpoint: 'एंडपॉइंट',
    endpointHelp: 'आधिकारिक एंडपॉइंट पहले से भरा है; इसे सिर्फ़ क्षेत्रीय एंडपॉइंट या प्रॉक्सी के लिए बदलें।',
    endpointHelpChina: 'आधिकारिक एंडपॉइंट पहले से भरा है; मुख्यभूमि चीन का एंडपॉइंट इस्तेमाल करने के लिए इसे यहाँ बदलें।',
    tenvapiEndpointHelp: 'आधिकारिक एंडपॉइंट पहले से भरा है; इसे सिर्फ़ निजी डिप्लॉयमेंट के लिए बदलें।',
    openaiEndpointHelp: 'कस्टम एंडपॉइंट, वैकल्पिक।',
    address: 'पता',
    ollamaAddressHelp: 'वह पता जिस पर `ollama serve` सुनता है; OpenAI-संगत /v1 पथ सर्वर जोड़ देता है।',
    region: 'क्षेत्र',
    regionHelp: 'ऐसा क्षेत्र जहाँ Bedrock मॉडल एक्सेस सक्षम है।',
    signIn: 'साइन-इन का तरीका',
    bedrockApiKeyChoice: { label: 'Bedrock API कुंजी', tag: 'सबसे आसान', desc: 'Bedrock कंसोल में बनाई गई एक कुंजी।' },
    profileChoice: {
      label: 'AWS प्रोफ़ाइल',
      desc: '~/.aws में एक नामित प्रोफ़ाइल; aws configure और aws sso login के साथ काम करती है।',
    },
    iamChoice: { label: 'IAM एक्सेस कुंजी', desc: 'IAM एक्सेस कुंजी जोड़ी; अस्थायी STS क्रेडेंशियल के लिए सत्र टोकन भी चाहिए।' },
    bedrockApiKey: 'Bedrock API कुंजी',
    profile: 'प्रोफ़ाइल',
    profileHelp: 'खाली = परिवेश या ~/.aws के डिफ़ॉल्ट AWS क्रेडेंशियल।',
    accessKeyId: 'एक्सेस कुंजी ID',
    secretAccessKey: 'गुप्त एक्सेस कुंजी',
    sessionToken: 'सत्र टोकन',
    sessionTokenHelp: 'सिर्फ़ STS के लिए, वैकल्पिक।',
    project: 'प्रोजेक्ट',
    projectHelp: 'GCP प्रोजेक्ट ID।',
    location: 'स्थान',
    locationHelp: 'हाल के Gemini और Claude मॉडल के लिए global; कुछ मॉडल क्षेत्रीय हैं।',
    adcChoice: {
      label: 'ऐप्लिकेशन डिफ़ॉल्ट क्रेडेंशियल',
      tag: 'सुझाया गया',
      desc: 'इस डिवाइस के ऐप्लिकेशन डिफ़ॉल्ट क्रेडेंशियल: कुछ पेस्ट नहीं करना, बस टर्मिनल में एक बार साइन इन करें।',
    },
    serviceAccountChoice: { label: 'सेवा खाता', desc: 'सेवा खाते की कुंजी, साझा या बिना स्क्रीन वाली मशीनों के लिए।' },
    vertexApiKeyChoice: { label: 'API कुंजी', desc: 'लंबे समय तक चलने वाली Google Cloud API कुंजी; सिर्फ़ Gemini।' },
    serviceAccountJson: 'सेवा खाता JSON',
    serviceAccountJsonHelp: 'कुंजी का JSON पेस्ट करें या कुंजी फ़ाइल का पथ दें।',
    vertexApiKey: 'API कुंजी',
  },
  id: {
    compatBlurb: 'API {name} yang kompatibel dengan OpenAI: endpoint sudah terisi, hanya perlu kunci.',
    tenvapiBlurb:
      'TenvAPI adalah gateway model yang di-hosting: satu kunci TenvAPI memberi akses, lewat API yang kompatibel dengan OpenAI, ke model yang diaktifkan untuk akun.',
    anthropicBlurb: 'Gunakan kunci API Anthropic Anda.',
    openaiBlurb: 'Gunakan kunci API OpenAI Anda.',
    geminiBlurb: 'Gunakan kunci API Gemini Anda.',
    ollamaBlurb: 'Model yang dijalankan Ollama di komputer ini; tidak perlu kunci.',
    bedrockBlurb:
      'Model di akun AWS Anda sendiri: Claude lewat jalur Bedrock bawaan Anthropic, model lain lewat Converse API.',
    vertexBlurb:
      'Model di proyek Google Cloud Anda sendiri: Gemini dan Claude lewat API bawaannya, model open-weight lewat endpoint Vertex MaaS.',
    apiKey: 'Kunci API',
    endpoint: 'Endpoint',
    endpointHelp: 'Endpoint resmi sudah terisi; ubah hanya untuk endpoint regional atau proxy.',
    endpointHelpChina: 'Endpoint resmi sudah terisi; ubah di sini untuk memakai endpoint Tiongkok daratan.',
    tenvapiEndpointHelp: 'Endpoint resmi sudah terisi; ubah hanya untuk deployment privat.',
    openaiEndpointHelp: 'Endpoint khusus, opsional.',
    address: 'Alamat',
    ollamaAddressHelp:
      'Alamat tempat `ollama serve` mendengarkan; jalur /v1 yang kompatibel dengan OpenAI ditambahkan oleh server.',
    region: 'Region',
    regionHelp: 'Region tempat akses model Bedrock diaktifkan.',
    signIn: 'Metode masuk',
    bedrockApiKeyChoice: {
      label: 'Kunci API Bedrock',
      tag: 'paling mudah',
      desc: 'Satu kunci yang dibuat di konsol Bedrock.',
    },
    profileChoice: {
      label: 'Profil AWS',
      desc: 'Profil bernama di ~/.aws; bekerja dengan aws configure dan aws sso login.',
    },
    iamChoice: {
      label: 'Kunci akses IAM',
      desc: 'Pasangan kunci akses IAM; kredensial STS sementara juga memerlukan token sesi.',
    },
    bedrockApiKey: 'Kunci API Bedrock',
    profile: 'Profil',
    profileHelp: 'Kosong = kredensial AWS default dari lingkungan atau ~/.aws.',
    accessKeyId: 'ID kunci akses',
    secretAccessKey: 'Kunci akses rahasia',
    sessionToken: 'Token sesi',
    sessionTokenHelp: 'Hanya untuk STS, opsional.',
    project: 'Proyek',
    projectHelp: 'ID proyek GCP.',
    location: 'Lokasi',
    locationHelp: 'global untuk model Gemini dan Claude terbaru; beberapa model bersifat regional.',
    adcChoice: {
      label: 'Kredensial default aplikasi',
      tag: 'disarankan',
      desc: 'Kredensial default aplikasi di perangkat ini: tidak ada yang perlu ditempel, cukup masuk sekali di terminal.',
    },
    serviceAccountChoice: { label: 'Akun layanan', desc: 'Kunci akun layanan, untuk mesin bersama atau tanpa layar.' },
    vertexApiKeyChoice: { label: 'Kunci API', desc: 'Kunci API Google Cloud berjangka panjang; hanya Gemini.' },
    serviceAccountJson: 'JSON akun layanan',
    serviceAccountJsonHelp: 'Tempel JSON kunci, atau path file kunci.',
    vertexApiKey: 'Kunci API',
  },
};
